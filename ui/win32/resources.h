// Resource numbers shared by bopple.rc and the window.
#pragma once

#define BOPPLE_ICON 1 // the game's icon: Explorer's, and the window's
