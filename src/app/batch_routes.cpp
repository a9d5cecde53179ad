#include "app/batch_routes.h"

#include "app/app_state.h"
#include "filter/box_batch.h"

namespace grelvane {
namespace {

BatchContext batchContext(AppState& state) {
  return BatchContext{state.settings, state.folder, state.log, state.mailTimeout};
}

}  // namespace

void batchRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.spamboxBatch = [&state](const WebRequest& request, const std::function<void()>& done) {
    spamboxBatchRoute(request.text, state.spamboxRows, batchContext(state));
    done();
  };
  routes.inboxBatch = [&state](const WebRequest& request, const std::function<void()>& done) {
    inboxBatchRoute(request.text, state.inboxRows, batchContext(state));
    done();
  };
}

}  // namespace grelvane
