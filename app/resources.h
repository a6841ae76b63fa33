// Resource numbers of the Windows window program, shared by tarnwick.rc and the code.
#pragma once

#define TARNWICK_ICON_LARGE 107
#define TARNWICK_ICON_SMALL 108
