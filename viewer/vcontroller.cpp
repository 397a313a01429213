// The controller base and the thin controller (see vcontroller.h).
#include "vcontroller.h"

#include "dmesh.h"
#include "dstring.h"
#include "dtexture.h"
#include "smeshobject.h"
#include "sscene.h"
#include "vapplication.h"
#include "vloader.h"
#include "vlogwindow.h"

#include <cmath>
#include <cstring>

VController::~VController()
{
    if (ViewerApp && ViewerApp->Controller == this)
        ViewerApp->Controller = nullptr;
}

void VController::Init()
{
    VApplication* app = ViewerApp;
    if (!app)
        return;
    DS = app->DS;
    Sound = app->Sound;
    InfoText = app->InfoText;
    app->Controller = this;
}

VThinKind ThinKindOf(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot || std::strpbrk(dot, "\\/"))
        return THIN_NOTHING;
    if (DStrICmp(dot, ".msh") == 0 || DStrICmp(dot, ".lwo") == 0 || DStrICmp(dot, ".lws") == 0)
        return THIN_MESH;
    if (DStrICmp(dot, ".tex") == 0)
        return THIN_TEXTURE;
    return THIN_NOTHING;
}

namespace {

void Log(uint32_t colour, const char* format, const char* text)
{
    if (LogWindow)
        LogWindow->Print(colour, 0, format, text);
}

// The path without its extension: how the device's caches name files.
bool CacheName(const char* path, char* out, size_t capacity)
{
    if (!DStrCopy(out, capacity, path))
        return false;
    char* dot = std::strrchr(out, '.');
    if (dot && !std::strpbrk(dot, "\\/"))
        *dot = 0;
    return true;
}

bool FileExists(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

VThinController::~VThinController()
{
    // The scene takes the mesh object along, and the object its use of the
    // mesh; a mesh the loader made goes with the loader, after them.
    delete Scene;
    Scene = nullptr;
    delete Loader;
    Loader = nullptr;
    Object = nullptr;
    Mesh = nullptr;
    if (Texture)
        Texture->Release();
    Texture = nullptr;
    if (Light) {
        Light->Enable(false);
        delete Light;
    }
    Light = nullptr;
}

bool VThinController::Init(VArgumentKind kind, const char* argument)
{
    VController::Init();
    switch (kind) {
    case ARGUMENT_EMPTY:
        return true;
    case ARGUMENT_OPTION:
        Log(LOG_ERROR, "***** not available without the browser: \"%s\"", argument);
        return true;
    case ARGUMENT_TOO_LONG:
        Log(LOG_ERROR, "***** path too long: \"%s\"", argument);
        return true;
    case ARGUMENT_PATH:
        break;
    }
    DStrCopy(Path, sizeof Path, argument);
    Kind = ThinKindOf(Path);
    if (Kind == THIN_NOTHING) {
        Log(LOG_ERROR, "***** cannot open files of this kind: \"%s\"", Path);
        return true;
    }
    if (!FileExists(Path)) {
        Log(LOG_ERROR, Kind == THIN_MESH ? "***** cannot find mesh \"%s\"" : "***** cannot find texture \"%s\"", Path);
        Kind = THIN_NOTHING;
        return true;
    }
    bool ok = Kind == THIN_MESH ? OpenMesh() : OpenTexture();
    if (!ok)
        Kind = THIN_NOTHING;
    return true;
}

bool VThinController::OpenMesh()
{
    char name[APP_PATH];
    if (!DS || !CacheName(Path, name, sizeof name))
        return false;
    const char* dot = std::strrchr(Path, '.');
    if (DStrICmp(dot, ".msh") == 0) {
        Mesh = DS->GetMesh(name);
        if (!Mesh) {
            Log(LOG_ERROR, "***** error loading mesh file \"%s\"", Path);
            return false;
        }
    } else {
        // The loader logs its own failures.
        Loader = new VLoader(DS, nullptr);
        Mesh = Loader ? Loader->LoadMesh(Path) : nullptr;
        if (!Mesh)
            return false;
    }
    Scene = new SScene;
    Object = Scene ? new SMeshObject : nullptr;
    if (!Scene || !Object) {
        if (!Loader)
            Mesh->Release();
        Mesh = nullptr;
        delete Scene;
        Scene = nullptr;
        Object = nullptr;
        return false;
    }
    Scene->Init(ViewerApp ? ViewerApp->Engine : nullptr, DS, false);
    // The object takes a use of its own; the cache's lookup gives its use
    // back, a loader mesh keeps the loader's.  The scene holds the object.
    Object->Init(Scene, Mesh, nullptr, OBJ_SHIP);
    if (!Loader)
        Mesh->Release();
    // Placed at the origin as it was modelled.
    Object->Local = IDENTITY_MATRIX;
    Object->World = IDENTITY_MATRIX;
    Object->ForceUpdate = 1;
    Scene->InitAll();
    Light = DLight::Create(DS);
    if (Light) {
        Light->Light.Type = D3DLIGHT_DIRECTIONAL;
        Light->Light.Diffuse = {1, 1, 1, 1};
        Light->Light.Specular = {1, 1, 1, 1};
        Light->Light.Direction = {0, 0, 1};
        Light->Apply();
        Light->Enable(true);
    }
    PlaceCamera();
    Log(LOG_OPENED, "%s", Path);
    return true;
}

bool VThinController::OpenTexture()
{
    char name[APP_PATH];
    if (!DS || !CacheName(Path, name, sizeof name))
        return false;
    Texture = DTexture::CreateFromFile(DS, name, 1);
    if (!Texture) {
        Log(LOG_ERROR, "***** error loading texture file \"%s\"", Path);
        return false;
    }
    Log(LOG_OPENED, "%s", Path);
    return true;
}

// A camera that frames the mesh's box from the front, above and to the
// side, turning slowly round it; the light shines from the camera.
void VThinController::PlaceCamera()
{
    if (!Scene || !Mesh)
        return;
    DVector centre = (Mesh->BoundsMin + Mesh->BoundsMax) * 0.5f;
    float radius = Length(Mesh->BoundsMax - Mesh->BoundsMin) * 0.5f;
    if (!(radius > 1e-4f))
        radius = 1.0f;
    float distance = radius * 2.6f;
    DVector offset = {std::sin(Angle) * distance * 0.8f, distance * 0.45f, -std::cos(Angle) * distance * 0.8f};
    DVector eye = centre + offset;
    Scene->CameraPosition = eye;
    Scene->BaseView = MatrixLookAtLH(eye, centre, DVector{0, 1, 0});
    float aspect = DS && DS->Height > 0 ? (float)DS->Width / (float)DS->Height : 4.0f / 3.0f;
    PerspectiveMatrix(&Scene->Projection, radius * 0.05f, distance + radius * 4.0f, 0.9f, aspect);
    if (Light) {
        DVector d = Normalized(centre - eye);
        Light->Light.Direction = {d.x, d.y, d.z};
        Light->Apply();
    }
}

void VThinController::Update(float dt)
{
    if (!Scene)
        return;
    Angle += dt * 0.25f;
    PlaceCamera();
    Scene->Update(dt);
}

void VThinController::Render()
{
    if (Scene) {
        Scene->Render();
        return;
    }
    if (Texture && Texture->Texture && DS) {
        DS->SetZBuffer(false, false);
        DS->SetBlendPreset(0);
        Texture->SetScreenQuad(0, 0, (float)DS->Width, (float)DS->Height, 0xFFFFFFFF, nullptr, 0, 0, 1, 1, nullptr);
        Texture->DrawScreenQuad();
    }
}
