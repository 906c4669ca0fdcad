#include "bus/Identify.hpp"

namespace quillon {

void IdentifyTestSet(AppState&, Platform&, TaskSelectorLink&) {}

}  // namespace quillon
