// The validation's log-window sink (see vvalidatelog.h).
#include "vvalidatelog.h"

#include "vlogwindow.h"

void VLogValidateSink::Finding(uint32_t colour, int indent, const char* text)
{
    VLogWindow* log = Log ? Log : LogWindow;
    if (log)
        log->Print(colour, indent, "%s", text);  // set names come from the file: never a format
}
