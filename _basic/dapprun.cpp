// The application frame's run loop, frame step and input (see
// dapplication.h; the pure rules are in dframe.cpp).
#include "dapplication.h"

#include "dcore.h"
#include "dmath.h"
#include "srendertarget.h"

#include <cstdio>
#include <cstring>

namespace {

void ReleaseTarget(SRenderTarget*& target)
{
    if (target) {
        target->Release();
        target = nullptr;
    }
}

int64_t CounterNow(int64_t frequency)
{
    // The raw reading is converted here so that LastTime and the current time are always compared
    // in the same unit.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return CounterToTenthMs(counter.QuadPart, frequency);
}

} // namespace

void DApplication::Run()
{
    // Remembers across passes that the loss was announced, so OnDeviceLost is not repeated while
    // the device stays away.
    bool lossReported = false;
    while (PumpMessages()) {
        // Once cleaned up (the window is closing) nothing here may touch the
        // device or the application: only the quit message is awaited.
        if (!Running || !DS)
            continue;
        if (DS->Lost) {
            if (!lossReported) {
                OnDeviceLost();
                lossReported = true;
            }
            // Reset is tried only when CanReset allows it, and again on later passes until it
            // succeeds. StepFrame tests Lost itself, so calling it below is harmless meanwhile.
            if (DS->CanReset() && DS->Reset()) {
                OnDeviceReset();
                lossReported = false;
            }
        }
        StepFrame();
    }
    // The object must come from new, and the caller must not touch it after Run returns.
    delete this;
}

bool DApplication::PumpMessages()
{
    MSG msg;
    // Below activity 2 the loop sleeps until a message comes. GetMessageA gives 0 for the quit
    // message and -1 for an error, and both end the loop.
    if (Activity < 2) {
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0)
            return false;
        FilterMessage(&msg);
    }
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Unlike GetMessageA, PeekMessageA hands over WM_QUIT like any other message, so it needs
        // its own test.
        if (msg.message == WM_QUIT)
            return false;
        FilterMessage(&msg);
    }
    // Dispatching a message above may have run Cleanup, so this is tested again before the mouse
    // is used.
    if (!Running)
        return true;
    PollMouse();
    // A one-time request: the position saved by the previous pass is put back, and saving resumes
    // on the next pass.
    if (RestoreCursor) {
        SetMousePos(SavedMouseX, SavedMouseY);
        RestoreCursor = false;
    } else {
        SavedMouseX = MouseX;
        SavedMouseY = MouseY;
    }
    return true;
}

void DApplication::StepFrame()
{
    if (!Running || Activity == 0 || !DS || DS->Lost)
        return;
    // Time spent on changed resources should not appear as one long step, so the clock restarts.
    if (DS->ResourcesChanged) {
        ResetTimer = true;
        DS->ResourcesChanged = false;
    }
    int64_t now = CounterNow(PerfFrequency);
    if (ResetTimer) {
        LastTime = now;
        ResetTimer = false;
    }
    // The count is visible for just the frame that crosses into a new second. After 60 counted
    // frames FramesLastSecond reads 60 once, then 0 until the next crossing.
    if (NewWholeSecond(LastTime, now)) {
        FramesLastSecond = FrameCount;
        FrameCount = 0;
    } else {
        FramesLastSecond = 0;
    }
    DTimeStepState rules = {FixedRate, SingleStep, Sequence, Paused, Activity};
    float dt = FrameTimeStep(rules, now, LastTime);

    FirstSubFrame = true;
    if (SubFrames <= 0) {
        ReleaseTarget(AccumTargets[0]);
        ReleaseTarget(AccumTargets[1]);
        Update(dt);
        // The application may have cleaned up in its update, or found the
        // device lost: nothing is drawn then.
        if (!Running || !DS || DS->Lost)
            return;
        RenderFrame();
    } else {
        // Dormant: sub-frames accumulated at half size.
        CreateSceneTarget();
        for (int i = 0; i < 2; i++) {
            if (!AccumTargets[i]) {
                AccumTargets[i] = new SRenderTarget;
                DASSERT(AccumTargets[i]);
                AccumTargets[i]->Init(DS, Width / 2, Height / 2, 13, false, nullptr);
                AccumTargets[i]->Begin(true, false);
                AccumTargets[i]->End();
            }
        }
        // The step is shared out, so 0.04 over 4 sub-frames gives each Update 0.01.
        dt /= (float)SubFrames;
        int last = 0;
        for (int i = 0; i < SubFrames; i++) {
            Update(dt);
            if (!Running || !DS || DS->Lost)
                return;
            RenderFrame();
            // The two targets swap roles because a target cannot be read as a texture while it is
            // drawn into: sub-frame 0 writes target 0 and reads target 1, sub-frame 1 the reverse.
            SRenderTarget* into = AccumTargets[i % 2];
            SRenderTarget* previous = AccumTargets[(i + 1) % 2];
            into->Begin(false, false);
            DS->BeginScene(false);
            // Stage 0 the previous accumulation, stage 1 the new sub-frame,
            // interpolated by the factor 1/n.
            DS->SetTextureFactor(GreyColor(1.0f / (float)SubFrames));
            DS->SetTexture(1, SceneTarget->Map->Texture);
            DS->SetColorOp(1, D3DTOP_LERP, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR);
            previous->Draw(0, 0, (float)(Width / 2), (float)(Height / 2), 0xFFFFFFFF);
            DS->DisableStage(1);
            DS->EndScene();
            into->End();
            // Remembers which target holds the newest sum, since the loop may stop early.
            last = i % 2;
            FirstSubFrame = false;
            if (SkipPresent)
                break;
        }
        if (!SkipPresent) {
            DS->BeginScene(false);
            // The result goes to the top right quarter, the same rectangle that the image sequence
            // saves below. At 1024 x 768 that is 512, 0 to 1024, 384.
            AccumTargets[last]->Draw((float)(Width / 2), 0, (float)Width, (float)(Height / 2), 0xFFFFFFFF);
            DS->EndScene();
        }
    }

    if (!Running || !DS)
        return;
    // Ctrl+H only sets the flag; the picture is taken here, once the frame is complete and before
    // it is presented.
    if (ScreenshotRequested) {
        char name[260];
        DS->RequestScreenshot(name, sizeof name);
        ScreenshotRequested = false;
    }
    if (Sequence && !SkipPresent) {
        // The first frame of a sequence writes no file and only advances the counter, so names
        // begin at seq00001.jpg.
        if (SequenceCounter) {
            char name[300];
            snprintf(name, sizeof name, "%sseq%05u.jpg", SequencePrefix, SequenceCounter);
            RECT half = {Width / 2, 0, Width, Height / 2};
            DS->SaveScreenshot(name, SubFrames > 0 ? &half : nullptr, 100);
        }
        SequenceCounter++;
    }
    // SkipPresent lasts for one frame and is used up here; SingleStep holds back presenting for as
    // long as it is set.
    if (SkipPresent)
        SkipPresent = false;
    else if (!SingleStep)
        DS->Present();
    FrameCount++;
    // This is the time at the frame's start, so the drawing and presenting just done count towards
    // the next step.
    LastTime = now;
}

void DApplication::RenderFrame()
{
    if (Dedicated || !DS)
        return;
    std::memset(&DS->Stats, 0, sizeof DS->Stats);
    if (DS->PanelMode)
        DS->SetPanel(0);
    // The second view survives one frame per request. Unless the flag is set again, both of its
    // targets are released before the next drawing.
    if (KeepSecondView) {
        KeepSecondView = false;
    } else {
        if (SecondViewSource) {
            // If both pointers share a single reference, the scene pointer must be cleared first
            // or the code below would use a freed target.
            if (SecondViewSource->RefCount <= 1 && SceneTarget == SecondViewSource)
                SceneTarget = nullptr;
            ReleaseTarget(SecondViewSource);
        }
        ReleaseTarget(SecondViewTarget);
    }
    if (SceneTarget)
        SceneTarget->Begin(false, false);
    DS->BeginScene(true);
    if (GlowTarget) {
        GlowTarget->Begin(true, true);
        GlowTarget->End();
    }
    Render();
    // The glow is added before the second view copies the scene, so the copy includes it. The
    // overlay comes later and stays out of both.
    ComposeGlow();
    if (SecondViewSource && SecondViewTarget && SceneTarget) {
        SecondViewTarget->Begin(false, false);
        SceneTarget->Draw(0, 0, (float)SecondViewTarget->Width, (float)SecondViewTarget->Height, 0xFFFFFFFF);
        SecondViewTarget->End();
        RenderSecondView();
    }
    if (SceneTarget) {
        SceneTarget->End();
        // With sub-frames the scene is not drawn to the screen here, because StepFrame blends it
        // into the accumulation instead.
        if (SubFrames <= 0)
            SceneTarget->Draw(0, 0, (float)Width, (float)Height, 0xFFFFFFFF);
    }
    RenderOverlay();
    if (Cursor && !HideInterface)
        Cursor->Draw();
    DS->EndScene();
}

void DApplication::ComposeGlow()
{
    if (!GlowTarget || !GlowBlurTarget || OffScreen)
        return;
    GlowBlurTarget->Begin(false, false);
    // The glow picture is shrunk to 256 x 256, blurred there and stretched back over the window,
    // so the blur's cost does not grow with the window size.
    GlowTarget->Draw(0, 0, 256, 256, 0xFFFFFFFF);
    GlowBlurTarget->End();
    GlowBlurTarget->Blur(12.0f, 1.4f);
    DS->SetBlendPreset(2);
    GlowBlurTarget->Draw(0, 0, (float)Width, (float)Height, 0xFFFFFFFF);
    // Restores the preset so that later drawing does not inherit the glow's blending.
    DS->SetBlendPreset(0);
}

void DApplication::FilterMessage(MSG* msg)
{
    // With a DirectInput mouse, PollMouse produces the mouse events, so the window's own would
    // count each one twice.
    if (MouseDevice && msg->message >= FRAME_WM_MOUSEFIRST && msg->message <= FRAME_WM_MOUSELASTFOLDED)
        return;
    // Points at the application's fields, so modifiers and a partly typed code carry over from one
    // message to the next.
    DKeyState keys = {&Modifiers, &TypedIndex, TypedCode};
    uint32_t message = msg->message;
    uint64_t wParam = msg->wParam;
    DKeyVerdict verdict = FilterKeyMessage(keys, &message, &wParam);
    if (verdict == KEY_DROP || verdict == KEY_CONSUMED)
        return;
    if (verdict == KEY_TYPED_CODE) {
        if (Running)
            OnTypedCode(TypedCode);
        return;
    }
    // The folded key code is written back before anyone sees the message; the Ctrl+H test in
    // HandleWindowMessage depends on it.
    msg->message = message;
    msg->wParam = (WPARAM)wParam;
    // The application's own objects are gone once Cleanup ran.
    if (Running && OnInput(msg->message, msg->wParam, msg->lParam))
        return;
    TranslateMessage(msg);
    DispatchMessageA(msg);
}

bool DApplication::HandleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Running)
        return false;
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == (WPARAM)(KEY_CTRL | 'H'))
            ScreenshotRequested = true;
        break;
    case WM_MOUSEMOVE:
        PrevMouseX = MouseX;
        PrevMouseY = MouseY;
        // The cast keeps the sign: 0xFFFF means -1, one pixel left of the client area, not 65535.
        MouseX = (int16_t)(lParam & 0xFFFF);
        MouseY = (int16_t)((lParam >> 16) & 0xFFFF);
        break;
    case WM_LBUTTONDOWN:
    // Windows sends the double-click in place of the second press, so it must set the button bit
    // too.
    case WM_LBUTTONDBLCLK:
        Buttons |= 1;
        break;
    case WM_LBUTTONUP:
        // Taken before the bit is cleared. Releasing left while both are held leaves 3 here and 2
        // in Buttons.
        ButtonsAtRelease = Buttons;
        Buttons &= ~1;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        Buttons |= 2;
        break;
    case WM_RBUTTONUP:
        ButtonsAtRelease = Buttons;
        Buttons &= ~2;
        break;
    }
    // Position and buttons are updated even during a pause; only the application is not told.
    if (Paused)
        return false;
    return OnMessage(message, wParam, lParam);
}

// ---- the dormant DirectInput mouse ---------------------------------------------------
void DApplication::MoveMouseRelative(int dx, int dy, int dz)
{
    float sx = DS ? DS->ScaleX : 1.0f, sy = DS ? DS->ScaleY : 1.0f;
    // The float position keeps fractions that the integer one drops. At a scale of 0.75 one count
    // moves 1.5 pixels, and two counts move exactly 3.
    MouseFX += (float)dx * 2.0f * sx;
    MouseFY += (float)dy * 2.0f * sy;
    if (MouseFX < 0)
        MouseFX = 0;
    if (MouseFX > (float)(Width - 1))
        MouseFX = (float)(Width - 1);
    if (MouseFY < 0)
        MouseFY = 0;
    if (MouseFY > (float)(Height - 1))
        MouseFY = (float)(Height - 1);
    if (!Running)
        return;
    PrevMouseX = MouseX;
    PrevMouseY = MouseY;
    MouseX = (int)MouseFX;
    MouseY = (int)MouseFY;
    if (!Paused) {
        // Packed like a real mouse message, y in the high word and x in the low. It goes straight
        // to OnMessage because HandleWindowMessage would overwrite the previous position just
        // stored.
        OnMessage(WM_MOUSEMOVE, 0, (LPARAM)(((uint32_t)MouseY << 16) | ((uint32_t)MouseX & 0xFFFF)));
        if (dz)
            OnMessage(WM_MOUSEWHEEL, (WPARAM)((uint32_t)dz << 16), 0);
    }
}

void DApplication::PollMouse()
{
    if (!MouseDevice)
        return;
    DIDEVICEOBJECTDATA data[64];
    DWORD count = 64;
    HRESULT hr = MouseDevice->GetDeviceData(sizeof data[0], data, &count, 0);
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
        MouseDevice->Acquire();
        // GetDeviceData overwrites the count, so it is set to the buffer's size again before the
        // single retry.
        count = 64;
        hr = MouseDevice->GetDeviceData(sizeof data[0], data, &count, 0);
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED)
            return;
    }
    DXCheck(hr, "hr", __FILE__, __LINE__);
    int dx = 0, dy = 0, dz = 0;
    for (DWORD i = 0; i < count; i++) {
        const DIDEVICEOBJECTDATA& d = data[i];
        switch (d.dwOfs) {
        case DIMOFS_X:
            dx += (int)d.dwData;
            break;
        case DIMOFS_Y:
            dy += (int)d.dwData;
            break;
        case DIMOFS_Z:
            dz += (int)d.dwData;
            break;
        case DIMOFS_BUTTON0:
        case DIMOFS_BUTTON1: {
            // Movement gathered so far is applied first, so the click lands where it happened:
            // after 5 right, click, 3 right, the click is reported at 5.
            MoveMouseRelative(dx, dy, dz);
            dx = dy = dz = 0;
            bool left = d.dwOfs == DIMOFS_BUTTON0;
            bool pressed = (d.dwData & 0x80) != 0;
            UINT message;
            if (pressed) {
                DWORD& last = left ? LastLeftClick : LastRightClick;
                // Unsigned subtraction stays correct when the millisecond clock wraps round to 0.
                if (d.dwTimeStamp - last <= 500) {
                    message = left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
                    // Dating the click back stops a third press from making another double-click.
                    // Presses at 1000 and 1300 pair up and store 300, so one at 1400 is 1100 away
                    // and counts as single.
                    last = d.dwTimeStamp - 1000;
                } else {
                    message = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
                    last = d.dwTimeStamp;
                }
            } else {
                message = left ? WM_LBUTTONUP : WM_RBUTTONUP;
            }
            HandleWindowMessage(message, 0, (LPARAM)(((uint32_t)(int)MouseFY << 16) | ((uint32_t)(int)MouseFX & 0xFFFF)));
            break;
        }
        }
    }
    // Applies movement after the last button event. With no events it still runs with zeros, which
    // brings the previous position level with the current one.
    MoveMouseRelative(dx, dy, dz);
}

// ---- the dormant software cursor -----------------------------------------------------
void DCursor::Draw()
{
    DApplication* app = DApplication::Instance;
    if (!app || !app->DS || app->HideCursor || !Visible || CurrentCursor < 0 || CurrentCursor > 2)
        return;
    DTexture* texture = Textures[CurrentCursor];
    if (!texture || !texture->Texture)
        return;
    DSpace* ds = app->DS;
    const Def& d = Defs[CurrentCursor];
    float sx = ds->ScaleX, sy = ds->ScaleY;
    // The fraction is cut off to choose a 32-texel cell: 2.7 gives cell 2, texels 64 to 96.
    float cell = (float)(int)AnimFrame;
    float x = (float)app->MouseX, y = (float)app->MouseY;
    ds->SetBlendPreset(1);
    // The hot spot lands on the mouse position. With the first cursor at scale 1 and the mouse at
    // 100, the quad runs from 97 to 129.
    texture->SetScreenQuad(x - sx * d.HotX, y - sy * d.HotY, x + sx * (32.0f - d.HotX), y + sy * (32.0f - d.HotY),
                           0xFFFFFFFF, nullptr, 32.0f * cell, 0.0f, 32.0f * (cell + 1.0f), 32.0f, nullptr);
    texture->DrawScreenQuad();
    ds->SetBlendPreset(0);
}

void DCursor::ReleaseTextures()
{
    // The loop variable is a reference so that the array's own entries become null, and Draw then
    // skips them.
    for (DTexture*& t : Textures) {
        if (t)
            t->Release();
        t = nullptr;
    }
}
