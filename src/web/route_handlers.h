#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "web/http_answer.h"
#include "web/login_page.h"
#include "web/web_request.h"

namespace grelvane {

// The seam between the request gate and the page builders and actions. The gate has checked the session, found
// the route and decoded the form; it hands on what each route reads. Every handler must be set. A handler whose work
// may wait gets an AnswerSink (or a `done`) and answers through it, once, when the work has ended.
struct RouteHandlers {
  // displayinbox.htm, displayspambox.htm: the start position from "MSG=" of the path, -1 without it, and the
  // decoded search field "q" (empty without one).
  std::function<void(int16_t start, const std::string& search, AnswerSink)> inboxPage;
  std::function<HttpAnswer(int16_t start, const std::string& search)> spamboxPage;
  // displayemail.cgi, displayspam.cgi: the message key (the path's text after the first "=" up to the next "&"),
  // decoded. The view runs the fixed urlDecode table over the message it shows.
  std::function<void(const std::string& key, AnswerSink)> emailPage;
  std::function<HttpAnswer(const std::string& key)> spamPage;
  // displayfriendlist.htm, ...: "FriendList", "SubjectList" or "EnemyList", and the decoded field "filter" (the
  // text the entries shown must hold; empty: all).
  std::function<HttpAnswer(const std::string& listName, const std::string& filter)> listPage;
  // findinlists.htm: the decoded field "findinlists".
  std::function<HttpAnswer(const std::string& searchText)> findPage;
  std::function<HttpAnswer()> configPage;
  // configupdate.cgi: the whole request (its fields and text); the answer goes back as it is.
  std::function<void(const WebRequest& request, AnswerSink)> configUpdate;
  // addtolist.cgi, add2black.cgi, add2white.cgi: the list's name and the decoded entry as sent.
  std::function<void(const std::string& listName, const std::string& entry)> listAdd;
  // addtolist.cgi: the list's name, the decoded entry, and whether the user confirmed it on the confirmation.
  // Either the page that asks for that confirmation, or the banner of what the add did.
  struct ListAddAnswer {
    std::optional<HttpAnswer> confirmation;
    std::string banner;
  };
  std::function<ListAddAnswer(const std::string& listName, const std::string& entry, bool confirmed)> listAddAsked;
  // deletefromlist.cgi: the decoded field "type" and either "deletefromlist" (the entry's number) or, from the
  // page's buttons, "entry" (its text), as sent. Each gives the banner of what it did.
  std::function<std::string(const std::string& listType, const std::string& number)> listDelete;
  std::function<std::string(const std::string& listType, const std::string& entry)> listDeleteNamed;
  // deleterestore.cgi and delete.cgi: the ticked boxes are the request's fields. The gate answers with the redirect
  // when `done` runs, which carries the banner to the page.
  using ActionDone = std::function<void(const std::string& banner)>;
  std::function<void(const WebRequest& request, ActionDone done)> spamboxBatch;
  std::function<void(const WebRequest& request, ActionDone done)> inboxBatch;
  // notspam.cgi: the decoded field "fn", the spam file's name; isspam.cgi: the decoded field "uidl". The gate
  // answers with the redirect to the SpamBox or the Inbox page when `done` runs, which carries the banner.
  std::function<void(const std::string& fileName, ActionDone done)> notSpam;
  std::function<void(const std::string& uidl, ActionDone done)> isSpam;
  // setup.cgi, from this machine while the program waits for its set-up: tests the log-on the form describes and
  // stores the settings once it succeeded. `done` says whether the browser is to be logged in.
  std::function<void(const SetupFields& typed, std::function<void(const SetupOutcome&)> done)> firstRunSetup;
  // oauth2/callback, before the session check: the provider sends the browser back here with the code of a browser
  // sign-in (or its refusal). The handler checks the peer and the pending sign-in and answers a short page.
  std::function<void(const WebRequest& request, AnswerSink)> oauth2Callback;
  // oauth2signin.cgi and oauth2device.cgi: the settings page's form, sent by one of its two sign-in buttons. The
  // first answers with the way to the provider's sign-in page, the second with the settings page showing the code.
  std::function<HttpAnswer(const WebRequest& request)> oauth2SignIn;
  std::function<void(const WebRequest& request, AnswerSink)> oauth2DeviceSignIn;
};

}  // namespace grelvane
