// The validation's findings in the log window: a sink that writes every
// finding as one line of the global LogWindow in the finding's colour and
// indentation.  Without a log window the findings are dropped, as every
// other message of the viewer is.
#pragma once

#include "vvalidate.h"

struct VLogWindow;

struct VLogValidateSink : VValidateSink {
    VLogWindow* Log;  // null: the global LogWindow at each finding
    explicit VLogValidateSink(VLogWindow* log = nullptr) : Log(log) {}
    void Finding(uint32_t colour, int indent, const char* text) override;
};
