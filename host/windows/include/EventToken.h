// The WebView2 SDK includes Windows' <EventToken.h>; MinGW-w64 spells it in lower case, which
// matters on a case-sensitive file system.
#pragma once
#include <eventtoken.h>
