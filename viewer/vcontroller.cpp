// The controller base (see vcontroller.h).
#include "vcontroller.h"

#include "vapplication.h"

// Ties a controller to the running application: Init copies its shared pointers and registers it,
// and destruction leaves another controller's registration alone.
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
