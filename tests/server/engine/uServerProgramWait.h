#pragma once
#include "uWaitUntil.h"

namespace kvsrv {

using kvtest::WaitUntil;

}  // namespace kvsrv
