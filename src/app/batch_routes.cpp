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
  routes.spamboxBatch = [&state](const WebRequest& request) {
    spamboxBatchRoute(request.text, state.spamboxRows, batchContext(state));
  };
  routes.inboxBatch = [&state](const WebRequest& request) {
    inboxBatchRoute(request.text, state.inboxRows, batchContext(state));
  };
}

}  // namespace grelvane
