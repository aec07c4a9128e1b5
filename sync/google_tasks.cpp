// sync/google_tasks.cpp - GoogleProvider's Tasks sync.
#include "sync/google_provider.h"

namespace qv {

void GoogleProvider::SyncTasks(Account&) {}
void GoogleProvider::PushTasks(TaskList&) {}
void GoogleProvider::FetchTasks(TaskList&) {}

}  // namespace qv
