// The sky's panels and the panel set that holds them in one vertex and one
// index buffer (see acosmic.h).
//
// The set's list is drawn in order.  Panels made with random tiling (the
// mist) are kept ordered by falling distance, so at equal distances every
// mist panel lies before the star panels and is drawn first.  Building the
// buffers numbers every panel's vertices and indices into the shared range;
// after that a colour change writes straight into the locked vertex buffer.
#include "acosmic.h"

#include "dsettings.h"
#include "dtexture.h"

#include <cstring>

namespace {

// Unit vectors, so each dome panel gets distance 1. Their order also fixes the order of the random
// draws.
const DVector DOME_DIRECTIONS[COSMIC_DOME_PANELS] = {
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
};

} // namespace

// ---- the set -----------------------------------------------------------------------------------

bool ACosmicPanelSet::Init(DSpace* device)
{
    DS = device;
    Mist = device->GetTexture(COSMIC_MIST_TEXTURE);
    if (!Mist)
        return false;
    Panels = new PanelList;
    if (!Panels)
        return false;
    DynamicBuffers = 1;
    Dirty = 1;
    return true;
}

ACosmicPanelSet::~ACosmicPanelSet()
{
    // The panels must go before the list, because each panel's destructor removes itself from it.
    DeletePanels();
    delete Panels;
    Panels = nullptr;
    delete Indices;
    Indices = nullptr;
    delete Vertices;
    Vertices = nullptr;
    if (Mist)
        Mist->Release();
    Mist = nullptr;
}

void ACosmicPanelSet::DeletePanels()
{
    if (!Panels)
        return;
    while (ACosmicPanel* p = Panels->head)
        delete p;  // leaves the list
}

void ACosmicPanelSet::UnlockBuffers()
{
    if (Vertices)
        Vertices->Unlock();
    if (Indices)
        Indices->Unlock();
}

// A locked buffer would be released under its lock by the reset.
void ACosmicPanelSet::OnLostDevice()
{
    UnlockBuffers();
}

void ACosmicPanelSet::OnRestore()
{
    // The panels keep their own vertex arrays with the colours packed in, so the buffers can be
    // refilled without a palette or new random draws.
    RebuildBuffers();
}

bool ACosmicPanelSet::Build(const float palette[8], float f, int s, bool separate)
{
    DeletePanels();
    DynamicBuffers = 0;
    SeparatePass = separate ? 1 : 0;
    // Stars come first because each mist panel then inserts itself ahead of the panels at equal
    // distance. The list ends up with the mist in reverse order of creation, followed by the
    // stars. The results of the single calls are ignored: a panel that could not be made is left
    // out and the rest still builds.
    if (s > 0)
        for (const DVector& d : DOME_DIRECTIONS)
            AddStarPanel(d, f, s, separate);
    for (const DVector& d : DOME_DIRECTIONS)
        AddMistPanel(d, palette, f, separate);
    return RebuildBuffers();
}

bool ACosmicPanelSet::AddStarPanel(DVector direction, float f, int s, bool ownPass)
{
    // Without its texture a star panel would draw as a plain bright patch.
    DTexture* texture = DS->GetTexture(CosmicStarTexture(s));
    // This return comes before the random draws, so a missing texture uses none of them.
    if (!texture)
        return false;
    int n = CosmicDomeGrid(f);
    float step = 0.45f * f;
    // Separate statements fix the order of the draws; as function arguments they could be
    // evaluated in any order.
    float roll = DrawCosmicStarRoll();
    float us = RandomUnit();
    float vs = RandomUnit();
    ACosmicPanel* p = new ACosmicPanel;
    if (!p) {
        texture->Release();
        return false;
    }
    // The panel takes over the texture reference and releases it in its destructor.
    p->Texture = texture;
    p->StarPanel = 1;
    p->OwnPass = ownPass ? 1 : 0;
    bool made = p->Init(this, Vec3(0, 0, 0), direction, roll, COSMIC_PANEL_ANGLE, COSMIC_PANEL_ANGLE, n, n, us, vs,
                        step, step, true);
    // Needs the grid size set by Init. It fills the colours directly and drops the temperature
    // arrays, so WriteColours then just packs white, dimmed towards the border.
    p->BorderFade(DColor{1, 1, 1, 1});
    p->WriteColours(1.0f);
    // A negative near distance makes the set's Draw skip UpdateFade, so the panel keeps alpha 1.
    // It must follow Init, which sets 10000.
    p->NearFade = -1;
    return made;
}

bool ACosmicPanelSet::AddMistPanel(DVector direction, const float palette[8], float f, bool ownPass)
{
    int n = CosmicDomeGrid(f);
    float roll = DrawCosmicMistRoll();
    ACosmicPanel* p = new ACosmicPanel;
    if (!p)
        return false;
    p->OwnPass = ownPass ? 1 : 0;
    bool made = p->InitRandom(this, Vec3(0, 0, 0), direction, roll, COSMIC_PANEL_ANGLE, COSMIC_PANEL_ANGLE, n, n,
                              4.712389f / f, true);
    // Stores a temperature and an intensity per vertex, with intensity 0 on the border.
    // WriteColours then turns them into colours and frees both arrays.
    p->SetStarColours(palette, true, f);
    p->WriteColours(1.0f);
    p->NearFade = -1;
    return made;
}

bool ACosmicPanelSet::RebuildBuffers()
{
    delete Indices;
    Indices = nullptr;
    delete Vertices;
    Vertices = nullptr;
    ++Rebuilds;
    int64_t vertices = 0, triangles = 0;
    // Panels without vertices are skipped here and again in the filling loop; both loops must
    // agree, or the locked ranges would not fit what is written. Twelve 10 x 10 panels give 1200
    // vertices and 1944 triangles, hence 5832 indices.
    for (ACosmicPanel* p = Panels ? Panels->head : nullptr; p; p = p->next)
        if (p->Vertices) {
            vertices += p->VertexCount;
            triangles += p->TriangleCount;
        }
    if (vertices == 0 || vertices > COSMIC_MAX_VERTICES)
        return false;
    // Dynamic buffers come from the default pool and are lost with the
    // device; the restore notification builds them again.
    Vertices = DDynVertexBuffer::Create(DS, 450, FVF_COSMIC_VERTEX, sizeof(ACosmicVertex), false,
                                        DynamicBuffers != 0, false, false);
    Indices = DDynIndexBuffer::Create(DS, 0, false, DynamicBuffers != 0, false, false);
    if (!Vertices || !Indices)
        return false;
    ACosmicVertex* v = (ACosmicVertex*)Vertices->LockRange(0, (int)vertices);
    uint16_t* ix = Indices->LockRange(0, (int)(3 * triangles));
    if (!v || !ix) {
        // One of the two locks may have succeeded, so both buffers are unlocked.
        UnlockBuffers();
        return false;
    }
    int firstVertex = 0, firstIndex = 0;
    for (ACosmicPanel* p = Panels->head; p; p = p->next) {
        if (!p->Vertices)
            continue;
        // The panel remembers its offsets for drawing and for later colour writes. With 10 x 10
        // panels the second one starts at vertex 100 and index 486.
        p->WriteBuffers(v, ix, firstVertex, firstIndex);
        firstVertex += p->VertexCount;
        firstIndex += 3 * p->TriangleCount;
    }
    UnlockBuffers();
    // Cleared only on success, so after a failed rebuild of changed panels the next Draw tries
    // again.
    Dirty = 0;
    return true;
}

void ACosmicPanelSet::Draw(DVector position, int first, int last)
{
    if (Dirty && !RebuildBuffers())
        return;
    if (!Vertices || !Indices || !Vertices->Buffer || !Indices->Buffer)
        return;
    // first and last are inclusive positions in the list, so index also counts the panels that are
    // skipped.
    int index = 0;
    for (ACosmicPanel* p = Panels->head; p; p = p->next, ++index)
        if (index >= first && index <= last && !p->OwnPass && p->NearFade >= 0)
            p->UpdateFade(position);

    DSpace* ds = DS;
    // The sky is the background: it neither tests nor writes depth.
    ds->SetZBuffer(false, false);
    // Panels without a texture of their own rely on the mist being bound here; a textured panel
    // binds it again once it has drawn.
    Mist->SetToStage(0);
    ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    ds->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    // Stage 1 multiplies the textured vertex colour by the texture factor, through which each
    // panel passes its alpha or pass level without touching the vertices.
    ds->SetColorOp(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR);
    ds->SetAlphaOp(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR);
    ds->SetTexture(1, nullptr);
    // Texture coordinates run past 1, so the texture must repeat. Clamping is set again at the
    // end.
    ds->SetAddress(0, D3DTADDRESS_WRAP);
    ds->SetPixelShader(-1);
    ds->SetFVF(FVF_COSMIC_VERTEX);
    // WriteColours leaves the shared vertex buffer locked, and Direct3D can't draw from a locked
    // buffer.
    UnlockBuffers();
    ds->SetStreamSource(0, Vertices->Buffer, sizeof(ACosmicVertex));
    ds->SetIndices(Indices->Buffer);

    // Panels with their own pass are drawn first, with the world's translation replaced by the
    // given position. The old world matrix is put back before the others are drawn.
    if (SeparatePass) {
        DMatrix world = ds->World;
        DMatrix moved = world;
        moved._41 = position.x;
        moved._42 = position.y;
        moved._43 = position.z;
        ds->SetWorld(moved);
        index = 0;
        for (ACosmicPanel* p = Panels->head; p; p = p->next, ++index)
            if (index >= first && index <= last && p->OwnPass)
                p->Draw();
        ds->SetWorld(world);
    }
    index = 0;
    for (ACosmicPanel* p = Panels->head; p; p = p->next, ++index)
        if (index >= first && index <= last && !(SeparatePass && p->OwnPass))
            p->Draw();

    ds->SetBlendPreset(0);
    ds->SetAddress(0, D3DTADDRESS_CLAMP);
    ds->DisableStage(0);
    ds->DisableStage(1);
}

// ---- one panel -------------------------------------------------------------------------------

ACosmicPanel::~ACosmicPanel()
{
    delete[] Temperatures;
    delete[] Intensities;
    delete[] Colours;
    delete[] Vertices;
    if (Texture)
        Texture->Release();
    // Leaving the list is what lets DeletePanels loop on its head. Dirty is set because the shared
    // buffers still hold this panel's range.
    if (Set && Set->Panels) {
        Set->Panels->Remove(this);
        Set->Dirty = 1;
    }
}

bool ACosmicPanel::Init(ACosmicPanelSet* set, DVector centre, DVector position, float roll, float width, float height,
                       int columns, int rows, float uStart, float vStart, float uStep, float vStep, bool curved)
{
    Set = set;
    Device = set->DS;
    // Listed before its arrays are allocated, so a panel that fails below is still owned and
    // deleted by the set.
    set->Panels->AddTail(this);
    // From here until the next rebuild the panel has no valid range in the shared buffers, and
    // WriteColours changes its own vertices alone.
    set->Dirty = 1;
    BlendPreset = 2;
    NearFade = 10000;
    FadeIn = 9000;
    FadeOut = 30000;
    Alpha = 1.0f;
    Visible = 1;
    Width = width;
    Height = height;
    // Clamped before use, since the grid's spacing divides by columns - 1 and rows - 1. At most
    // 256 x 256 = 65536 vertices result.
    Columns = ClampCosmicGrid(columns);
    Rows = ClampCosmicGrid(rows);
    Position = position;

    ACosmicGrid grid = {centre, position, roll, width, height, Columns, Rows, uStart, vStart, uStep, vStep, curved};
    DMatrix frame = CosmicPanelFrame(centre, position, roll);
    // Takes a viewer's position into the panel's own frame, where UpdateFade reads the distance
    // along z.
    InverseFrame = InverseMatrix(frame);
    int n = Columns * Rows;
    Vertices = new ACosmicVertex[n];
    Temperatures = new float[n];
    Intensities = new float[n];
    // All three arrays or none: the others test Vertices alone to tell whether a panel has a grid.
    if (!Vertices || !Temperatures || !Intensities) {
        delete[] Vertices;
        delete[] Temperatures;
        delete[] Intensities;
        Vertices = nullptr;
        Temperatures = Intensities = nullptr;
        return false;
    }
    Distance = BuildCosmicGrid(grid, frame, Vertices);
    VertexCount = n;
    TriangleCount = CosmicTriangleCount(Columns, Rows);
    return true;
}

bool ACosmicPanel::InitRandom(ACosmicPanelSet* set, DVector centre, DVector position, float roll, float width,
                             float height, int columns, int rows, float repeat, bool curved)
{
    // Clamped before the steps are drawn, so that they match the grid Init really makes; Init's
    // own clamp then changes nothing.
    int m = ClampCosmicGrid(columns), k = ClampCosmicGrid(rows);
    float du, dv;
    DrawCosmicRandomSteps(width, height, m, k, repeat, &du, &dv);
    float us = RandomUnit();
    float vs = RandomUnit();
    bool made = Init(set, centre, position, roll, width, height, m, k, us, vs, du, dv, curved);
    // Into distance order: before the first panel that is not farther.
    ACosmicPanelSet::PanelList* list = set->Panels;
    // Init has put the panel at the tail. It is taken out so that the search compares it with the
    // others and not with itself.
    list->Remove(this);
    ACosmicPanel* before = nullptr;
    // With distances 5, 3, 1 in the list, a new panel at 3 goes between the 5 and the old 3. The
    // search relies on the list being in falling order already.
    for (ACosmicPanel* p = list->head; p; before = p, p = p->next)
        if (!(p->Distance > Distance))
            break;
    if (!before) {
        list->AddHead(this);
    } else {
        // Linking by hand has to keep the list's tail and count right as well.
        next = before->next;
        before->next = this;
        if (list->tail == before)
            list->tail = this;
        ++list->count;
    }
    return made;
}

bool ACosmicPanel::PrepareColours(bool compute)
{
    if (!Colours && VertexCount > 0) {
        Colours = new DColor[VertexCount];
        // On this failure the temperatures are kept, so a later call can still compute the
        // colours.
        if (!Colours)
            return false;
    }
    if (compute && Temperatures && Intensities) {
        for (int i = 0; i < VertexCount; ++i) {
            float t = Temperatures[i];
            // Shifts the temperature by the vertex's depth under the set's matrix: a factor of 0.1
            // and z / w = 0.5 add 0.05. A w of 0 leaves it unshifted.
            if (Set && Set->ShiftFactor > 0) {
                const ACosmicVertex& v = Vertices[i];
                DVector4 p = Transform(Vec3(v.x, v.y, v.z), Set->ShiftMatrix);
                if (p.w != 0)
                    t += Set->ShiftFactor * p.z / p.w;
            }
            Colours[i] = VertexColour(t, Intensities[i]);
        }
    }
    // Freed even when nothing was computed. Their absence tells SetStarColours and WriteColours
    // that Colours now holds the final values.
    delete[] Temperatures;
    delete[] Intensities;
    Temperatures = Intensities = nullptr;
    return Colours != nullptr;
}

void ACosmicPanel::BorderFade(DColor c)
{
    if (!PrepareColours(false))
        return;
    for (int j = 0; j < Rows; ++j)
        for (int i = 0; i < Columns; ++i)
            Colours[j * Columns + i] = CosmicBorderColour(CosmicRing(i, j, Columns, Rows), c);
}

void ACosmicPanel::SetStarColours(const float palette[8], bool randomMode, float f)
{
    for (int j = 0; j < Rows; ++j)
        for (int i = 0; i < Columns; ++i) {
            int at = j * Columns + i;
            // Drawn before looking at where the value can be stored, so the random sequence
            // advances equally in each case.
            ACosmicStarValue s = DrawCosmicStarValue(palette, randomMode, f, CosmicRing(i, j, Columns, Rows) == 0);
            if (Temperatures && Intensities) {
                Temperatures[at] = s.Temperature;
                // After the temperatures are gone, new values go straight into Colours; the
                // vertices change at the next WriteColours.
                Intensities[at] = s.Intensity;
            } else if (Colours) {
                Colours[at] = VertexColour(s.Temperature, s.Intensity);
            }
        }
}

DColor ACosmicPanel::VertexColour(float t, float k) const
{
    return CosmicVertexColour(t, k, TintAmount, Tint);
}

void ACosmicPanel::WriteColours(float x)
{
    // Colours are fixed from the temperatures once; later calls scale them.
    if (Temperatures && !PrepareColours(true))
        return;
    if (!Colours || !Vertices)
        return;
    ACosmicVertex* target = nullptr;
    // While the set is dirty, FirstVertex may be unset or out of date, so only the panel's own
    // vertices are written and the next rebuild copies them. Otherwise the shared buffer is
    // changed too and stays locked until the set unlocks it.
    if (Set && !Set->Dirty && Set->Vertices && VertexCount > 0)
        target = (ACosmicVertex*)Set->Vertices->LockRange(FirstVertex, VertexCount);
    for (int i = 0; i < VertexCount; ++i) {
        // Scales a copy and leaves Colours as it is, so factors don't pile up: 0.5 followed by 1
        // brings back full brightness. Alpha is not scaled.
        DColor c = Colours[i];
        c.r *= x;
        c.g *= x;
        c.b *= x;
        Vertices[i].Color = PackColor(c);
        if (target)
            target[i].Color = Vertices[i].Color;
    }
}

void ACosmicPanel::UpdateFade(DVector position)
{
    DVector local = TransformCoordW(position, InverseFrame);
    ACosmicFade f = CosmicDistanceFade(local.z, NearFade, FadeIn, FadeOut);
    Alpha = f.Alpha;
    Visible = f.Visible ? 1 : 0;
}

void ACosmicPanel::WriteBuffers(ACosmicVertex* vertices, uint16_t* indices, int firstVertex, int firstIndex)
{
    FirstVertex = firstVertex;
    FirstIndex = firstIndex;
    // Both pointers are the starts of the whole buffers, and the offsets select this panel's part.
    // The indices include firstVertex, so drawing needs no base vertex.
    memcpy(vertices + firstVertex, Vertices, (size_t)VertexCount * sizeof(ACosmicVertex));
    WriteCosmicIndices(Columns, Rows, firstVertex, indices + firstIndex);
}

void ACosmicPanel::Draw()
{
    if (!Vertices || VertexCount == 0 || !Visible)
        return;
    DSpace* ds = Device;
    if (!CosmicPanelShown(StarPanel != 0, Texture != nullptr, Set->TexturedHidden != 0, Settings.Display_Flags))
        return;
    if (Texture)
        Texture->SetToStage(0);
    ds->SetBlendPreset(BlendPreset);
    if (StarPanel) {
        ACosmicStarPass passes[COSMIC_STAR_PASSES];
        // At alpha 1 the first tiling draws alone up to a zoom of about 0.46, then both draw until
        // about 1.94, where the second is left alone.
        CosmicStarPasses(CosmicZoom(ds->Projection._22, ds->Aspect), Alpha, passes);
        for (const ACosmicStarPass& pass : passes) {
            if (!pass.Drawn)
                continue;
            bool scaled = pass.Scale != 1.0f;
            if (scaled) {
                DMatrix t = UniformScaling(pass.Scale);
                ds->Device->SetTransform(D3DTS_TEXTURE0, (const D3DMATRIX*)&t);
                ds->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
            }
            ds->SetTextureFactor(GreyColor(pass.Level));
            ds->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (UINT)FirstVertex, (UINT)VertexCount, (UINT)FirstIndex,
                                     (UINT)TriangleCount);
            // The texture transform would otherwise carry over into the next pass or panel.
            if (scaled)
                ds->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        }
    } else {
        ds->SetTextureFactor(GreyColor(Alpha));
        ds->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (UINT)FirstVertex, (UINT)VertexCount, (UINT)FirstIndex,
                                 (UINT)TriangleCount);
    }
    // Puts the mist back for the panels that follow without a texture.
    if (Texture)
        Set->Mist->SetToStage(0);
}
