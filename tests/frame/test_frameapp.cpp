// A small application on the frame, run by test_dapplication through the
// pilot.  It is linked like the programs: it must import neither DirectSound
// nor DirectInput.  It appends what the frame tells it to a record file
// beside itself ("test_frameapp.rec", one line per event), and its command
// line picks what it does:
//   --key PATH   the settings key to load (below HKEY_LOCAL_MACHINE)
//   keys         runs until the window is closed from outside
//   quit         after 10 frames cleans up itself, then asks to quit
//   fatal        a fatal error on the third frame
//   reset        loses the device on the fifth frame, quits 5 frames after it is back
//   dedicated    (with another mode) the frame's hidden, drawing-free mode
//   glow         draws a bright square into the glow target; after 3 frames
//                reads the composed frame back and quits
//   mesh         loads the mesh "ship" by name through DS (from "meshes\"
//                beside the program), draws its first surface with its
//                texture, reads the frame back after 3 frames and quits
//   start        records the folder that was current at start and quits
#include "dapplication.h"
#include "dmesh.h"
#include "dsettings.h"
#include "srendertarget.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct TestApp : DApplication {
    std::string Mode;
    int Updates = 0, Renders = 0;
    int Losses = 0, Resets = 0, RendersWhileLost = 0;
    bool LostNow = false;
    bool ShotSeen = false;
    int QuitAt = -1;
    DMesh* Mesh = nullptr;

    void Record(const char* format, ...)
    {
        char path[300];
        snprintf(path, sizeof path, "%stest_frameapp.rec", ProgramFolder);
        FILE* f = fopen(path, "a");
        if (!f)
            return;
        va_list args;
        va_start(args, format);
        vfprintf(f, format, args);
        va_end(args);
        fputc('\n', f);
        fclose(f);
    }

    bool Init() override
    {
        RECT client;
        GetClientRect(Window, &client);
        Record("init width=%d height=%d client=%dx%d style=%08lx mode=%d glow=%d",
               Width, Height, (int)(client.right - client.left), (int)(client.bottom - client.top),
               (unsigned long)GetWindowLongA(Window, GWL_STYLE), Settings.Display_Mode, GlowTarget ? 1 : 0);
        if (Mode == "start") {
            Record("start %s", StartFolder);
            QuitAt = 1;
        }
        if (Mode == "mesh")
            LoadMesh();
        SetActivity(2);
        return true;
    }
    void Shutdown() override
    {
        if (Mesh)
            Mesh->Release();
        Mesh = nullptr;
        Record("shutdown updates=%d renders=%d", Updates, Renders);
    }
    void OnDeviceLost() override
    {
        Losses++;
        LostNow = true;
        Record("lost");
    }
    void OnDeviceReset() override
    {
        Resets++;
        LostNow = false;
        Record("reset renders-while-lost=%d", RendersWhileLost);
        QuitAt = Updates + 5;
    }
    void Update(float dt) override
    {
        Updates++;
        if (dt < 0 || dt > 1.0f)
            Record("bad-dt %g", dt);
        if (Updates == 1)
            Record("first-dt %g", dt);  // SetActivity restarted the clock
        if (ScreenshotRequested && !ShotSeen) {
            ShotSeen = true;
            Record("shot-requested");
        } else if (ShotSeen && !ScreenshotRequested) {
            ShotSeen = false;
            Record("shot-cleared");
        }
        if (Mode == "fatal" && Updates == 3)
            FatalError("frame test failure %d", 7);
        if (Mode == "quit" && Updates == 10) {
            Cleanup();
            Record("cleaned");
            RequestQuit();
        }
        if (Mode == "reset" && Updates == 5)
            ForceLoss();
        if (QuitAt >= 0 && Updates == QuitAt) {
            Record("quitting updates=%d", Updates);
            RequestQuit();
        }
    }
    void Render() override
    {
        Renders++;
        if (LostNow)
            RendersWhileLost++;
        if (Mesh)
            DrawMesh();
        if (Mode == "glow" && GlowTarget) {
            // A bright square in the middle of the glow target only.
            GlowTarget->Begin(false, false);
            FillRect(Width / 2 - 16, Height / 2 - 16, Width / 2 + 16, Height / 2 + 16, 0xFFFFFFFF);
            GlowTarget->End();
        }
    }
    void RenderOverlay() override
    {
        if ((Mode == "glow" || Mode == "mesh") && Renders == 3)
            ReadBack();
    }
    bool OnInput(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_KEYDOWN || message == WM_KEYUP)
            Record("input %s %llx", message == WM_KEYDOWN ? "down" : "up", (unsigned long long)wParam);
        return false;
    }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_KEYDOWN)
            Record("window down %llx", (unsigned long long)wParam);
        if (message >= WM_MOUSEMOVE && message <= WM_RBUTTONDBLCLK)
            Record("mouse %x at %d,%d from %d,%d buttons %d released %d", message, MouseX, MouseY, PrevMouseX,
                   PrevMouseY, Buttons, ButtonsAtRelease);
        return false;
    }
    bool OnTypedCode(const char* text) override
    {
        Record("typed %s", text);
        return true;
    }

    // A reset refused while a default-pool texture is held leaves a real
    // device that must be reset (Present would report it lost from then on;
    // Wine cannot draw into other targets in that state, so the application
    // reports the loss itself before the frame is drawn).
    void ForceLoss()
    {
        IDirect3DTexture9* held = nullptr;
        DS->Device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &held,
                                  nullptr);
        HRESULT hr = DS->Device->Reset(&DS->PresentParams);
        if (held)
            held->Release();
        if (FAILED(hr))
            DS->Lost = true;
        Record("forced hr=%08lx level=%08lx", (unsigned long)hr,
               (unsigned long)DS->Device->TestCooperativeLevel());
    }

    // The program's own way to a mesh: by name through DS, which finds it
    // in its mesh folder and its texture beside it.
    void LoadMesh()
    {
        DStrCopy(DS->MeshPath, sizeof DS->MeshPath, "meshes\\");
        Mesh = DS->GetMesh("ship");
        if (!Mesh) {
            Record("mesh missing");
            QuitAt = 1;
            return;
        }
        DMeshSurface* s = Mesh->Parts.head ? Mesh->Parts.head->Groups.head->Surfaces.head : nullptr;
        Record("mesh vertices=%d buffers=%d texture=%s again=%d", Mesh->VertexCount,
               Mesh->VertexBuf && Mesh->IndexBuf ? 1 : 0, s && s->Texture ? s->Texture->Name : "-",
               DS->GetMesh("SHIP") == Mesh ? 1 : 0);
        Mesh->Release();  // the second lookup's use
    }
    // The first surface from the mesh's device buffers, untransformed (the
    // quad lies in clip space), coloured by its texture alone.
    void DrawMesh()
    {
        DMeshSurface* s = Mesh->Parts.head->Groups.head->Surfaces.head;
        DS->SetWorld(IDENTITY_MATRIX);
        DS->SetView(IDENTITY_MATRIX);
        DS->SetProjection(IDENTITY_MATRIX);
        DS->SetVertexShader(-1);
        DS->SetPixelShader(-1);
        DS->SetZBuffer(false, false);
        DS->SetBlendPreset(0);
        DS->SetFVF(Mesh->VertexFormat);
        if (s->Texture)
            s->Texture->SetToStage(0);
        DS->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
        DS->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
        DS->DisableStage(1);
        DS->SetStreamSource(0, Mesh->VertexBuf, Mesh->Stride);
        DS->SetIndices(Mesh->IndexBuf);
        DS->DrawIndexedPrimitive((D3DPRIMITIVETYPE)s->PrimitiveType, s->LowestVertex, s->VertexCount,
                                 s->FirstIndex, s->PrimitiveCount);
        DS->DisableStage(0);
    }

    void FillRect(int x0, int y0, int x1, int y1, D3DCOLOR color)
    {
        D3DRECT r = {x0, y0, x1, y1};
        DS->Device->Clear(1, &r, D3DCLEAR_TARGET, color, 1.0f, 0);
    }

    void ReadBack()
    {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* copy = nullptr;
        DS->Device->GetRenderTarget(0, &target);
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        DS->Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                nullptr);
        HRESULT hr = DS->Device->GetRenderTargetData(target, copy);
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(hr) && SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            auto at = [&](int x, int y) {
                return ((const DWORD*)((const BYTE*)lr.pBits + y * lr.Pitch))[x] & 0xFFFFFF;
            };
            int cx = Width / 2, cy = Height / 2;
            Record("pixels centre=%06lx near=%06lx far=%06lx corner=%06lx", (unsigned long)at(cx, cy),
                   (unsigned long)at(cx + 24, cy), (unsigned long)at(cx + 60, cy), (unsigned long)at(2, 2));
            copy->UnlockRect();
        } else {
            Record("pixels failed %08lx", (unsigned long)hr);
        }
        copy->Release();
        target->Release();
        RequestQuit();
    }
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    static char key[260];
    std::string mode;
    std::string line = commandLine ? commandLine : "";
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        std::string word = line.substr(at, end - at);
        if (word == "--key" && end < line.size()) {
            size_t keyEnd = line.find(' ', end + 1);
            if (keyEnd == std::string::npos)
                keyEnd = line.size();
            DStrCopy(key, sizeof key, line.substr(end + 1, keyEnd - end - 1).c_str());
            DApplication::SettingsKey = key;
            end = keyEnd;
        } else if (!word.empty() && word != "dedicated") {
            mode = word;
        }
        at = end + 1;
    }
    TestApp* app = new TestApp;
    if (!app)
        return 1;
    app->Mode = mode;
    if (!app->Startup(instance, commandLine, "Frame Test", nullptr)) {
        app->Record("startup-failed");
        app->Cleanup();
        delete app;
        return 0;
    }
    app->Run();
    return 0;
}
