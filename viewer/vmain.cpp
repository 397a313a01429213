// The viewer program's entry: the application object on the frame, its
// start-up with the window title, and the run loop, which deletes the
// object when the quit message arrives.
#include "vapplication.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    VApplication* app = new VApplication;
    if (!app)
        return 0;
    if (!app->Startup(instance, commandLine, "Orvik Model Viewer", "")) {
        app->Cleanup();
        delete app;
        return 0;
    }
    app->Run();
    return 0;
}
