#pragma once
// The wall chart's builder and catalogues for the Qt layer: Qt's `slots`
// keyword macro is suspended while they are read, since an artwork names its
// shields `slots`.
#pragma push_macro("slots")
#undef slots
#include "reports/chart_artwork.h"
#include "reports/wall_chart.h"
#pragma pop_macro("slots")
