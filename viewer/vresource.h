// Resource ids of the viewer, shared by the resource script and the code.
#pragma once

#define IDD_LOG 198
#define IDC_LOG 1156
#define IDB_BUSY 146
