#pragma once
// The service's JSON reader and writer. A record declares its fields once with
// jsonFields (see field.hpp); both directions use that declaration.
#include "base/json/field.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
