// Named constants: one process-wide table of floating-point values that
// scripts write as '#' followed by the name (the tokenizer substitutes the
// value).  The viewer fills it from "universe\consts.ini" at start-up, before
// the engine reads its configuration; entries are never removed.
//
// Names are caseless (DNameKey) and stored sanitised: every byte that is not
// an ASCII letter or digit becomes '_', so max.speed and max_speed are one
// name.  A stored name holds at most 255 characters (longer names are cut).
#pragma once

#include "dcore.h"

#include <map>

struct DFile;

typedef std::map<DNameKey, float> DConstantTable;
extern DConstantTable NamedConstants;

// Looks the name up as given (not sanitised), ignoring letter case.  On
// success writes the value; otherwise leaves it alone and returns false.
bool FindConstant(const char* name, float* value);
// Stores the sanitised name with its value.  A name already present (in any
// letter case) is fatal: "Constant \"%s\" already defined".
bool DefineConstant(const char* name, float value);
// Reads NAME VALUE pairs from a script loaded into memory, up to its end or
// the name "end" (any case).  A last name without a value is ignored.
void ReadConstants(DFile* file);
// Opens the file through FileSystem (loaded into memory) and reads its
// constants; a missing file defines nothing.
void LoadConstants(const char* fileName);
