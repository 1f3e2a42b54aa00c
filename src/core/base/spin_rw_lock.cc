#include "core/base/spin_rw_lock.h"

#include "core/base/error.h"

namespace tolvane {

void panic_too_many_readers() { throw Panic("Too many lock readers, cannot safely proceed"); }

}  // namespace tolvane
