#include "endings/ending.hpp"

namespace torvek::endings {

namespace {

// The thread's own: only the thread that runs the series meets the ends that come here.
constinit thread_local Finisher* t_finisher = nullptr;

}  // namespace

void SetFinisher(Finisher* finisher) { t_finisher = finisher; }

void EndHere(const RunEnding& ending) {
  if (t_finisher != nullptr) t_finisher->Finish(ending);
  throw ending;
}

}  // namespace torvek::endings
