// Probes for a program that drives the viewer from outside (the tests
// under Wine): what the information panel says, as text another process
// can read.  The panel itself is glyphs in the Direct3D frame; with the
// environment variable HULLSCOPE_INFO set (to anything), every time the
// browser rewrites the panel its lines also become the text of a hidden
// top-level window of class "OrvikViewerInfo" (never shown, never
// activated), read with WM_GETTEXT.  The text is a first
// line "#N" (N counts the rewrites from 1), then one line per panel line,
// label and value separated by a tab, each line ending in "\n".
//
// Without the variable nothing is made and the probe costs one test.
#pragma once

#include "vbrowserrules.h"

#include <cstddef>

// Formats the probe's text (see above) into `out`; false when it is cut.
bool FormatInfoProbe(char* out, size_t capacity, unsigned serial, const VInfoLines& lines);
// Publishes the panel's lines when HULLSCOPE_INFO is set.
void ProbeInfoLines(const VInfoLines& lines);
