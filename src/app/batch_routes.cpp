#include "app/batch_routes.h"

#include "app/app_state.h"
#include "filter/box_batch.h"

namespace grelvane {
namespace {

// The request's boxes act on the rows of the page as it was when the request came in.
BatchJob batchJob(const AppState& state, Box box, const WebRequest& request, const ShownRows& rows) {
  return BatchJob{box, request.fields, rows, state.settings, state.folder, state.mailTimeout, state.mailServices};
}

}  // namespace

void batchRoutesAdd(RouteHandlers& routes, AppState& state) {
  const BatchPlace place{state.mailWorker, &state, state.log};
  routes.spamboxBatch = [&state, place](const WebRequest& request, RouteHandlers::ActionDone done) {
    boxBatchRoute(batchJob(state, Box::Spambox, request, state.spamboxRows), place, std::move(done));
  };
  routes.inboxBatch = [&state, place](const WebRequest& request, RouteHandlers::ActionDone done) {
    boxBatchRoute(batchJob(state, Box::Inbox, request, state.inboxRows), place, std::move(done));
  };
}

}  // namespace grelvane
