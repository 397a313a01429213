// The native build has no registry: the settings key never exists, so Load
// keeps the defaults and Save reports failure.  Tests of the record's rules
// use a store of their own.
#include "dsettings.h"

DSettingsStore* OpenSettingsStore(const char*, bool)
{
    return nullptr;
}
