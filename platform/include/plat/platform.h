// The whole platform layer.
#pragma once
#include "plat/base.h"
#include "plat/devmode.h"
#include "plat/files.h"
#include "plat/gdi.h"
#include "plat/loader.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/profile.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "plat/system.h"
