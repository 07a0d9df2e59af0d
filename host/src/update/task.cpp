// Interim seam: the update task is built by its own issue; until then it ends at once.
#include "task.hpp"

namespace vexmoor::update {
void startUpdateTask(TaskSettings) {}
}  // namespace vexmoor::update
