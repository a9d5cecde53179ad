#include "app/first_run.h"

#include "app/app_state.h"
#include "app/config.h"
#include "app/server_passwords.h"
#include "base/ascii_text.h"
#include "base/settings_form.h"
#include "mail/mail_client.h"
#include "platform/worker_thread.h"
#include "web/markup.h"

namespace grelvane {
namespace {

SettingsForm formOf(const SetupFields& typed) {
  SettingsForm form;
  form.POP_SERVER = typed.POP_SERVER;
  form.POP_ACCOUNT = typed.POP_ACCOUNT;
  form.POP_PASSWORD = typed.POP_PASSWORD;
  form.EMAIL_ADDRESS = typed.EMAIL_ADDRESS;
  form.SMTP_SERVER = typed.SMTP_SERVER;
  form.ALLOW_PLAIN_TEXT = typed.ALLOW_PLAIN_TEXT;
  return form;
}

bool blank(const std::string& text) { return ascii::trimWhitespace(text).empty(); }

// What keeps the form from being tried at all.
std::string formRefusal(const SetupFields& typed) {
  if (blank(typed.POP_SERVER) || blank(typed.POP_ACCOUNT) || blank(typed.POP_PASSWORD) || blank(typed.EMAIL_ADDRESS))
    return "Fill in the POP3 server, the account, its password and your own address.";
  if (typed.EMAIL_ADDRESS.find('@') == std::string::npos)
    return "Your own address must be an e-mail address, such as you@example.org: restored spam goes there.";
  return "";
}

// Why a log-on failed, in the user's words: the server's own answer (a line of a server is not meant to be long),
// what stopped it on this side, or that nothing answered.
std::string faultText(const char* server, const LogonFault& fault) {
  constexpr std::size_t kLongestAnswerShown = 200;
  const std::string cannot = std::string("Cannot log onto the ") + server + " server: ";
  if (!fault.refusal.empty())
    return cannot + "the server answered \"" + markup::firstCharacters(fault.refusal, kLongestAnswerShown) + "\".";
  if (!fault.problem.empty()) return cannot + fault.problem + ".";
  return cannot + "no " + server + " server answered at that address.";
}

// On the mail worker: the log-ons the settings would make, and why they failed.
std::string logonRefusal(const Settings& settings, int16_t timeoutSeconds, const MailServices& services) {
  const auto client = mailClientFor(settings, timeoutSeconds, services);
  if (!client->popLogon()) return faultText("POP3", client->popLogonFault());
  if (!settings.SMTP_SERVER.empty() && !client->smtpLogon())
    return faultText("SMTP", client->smtpLogonFault()) + " Leave it empty to set it later.";
  return "";
}

// The settings with the form applied, as a save would store them.
Settings withForm(const AppState& state, const SettingsForm& form) {
  Settings settings = state.settings;
  settingsFormApply(settings, state.bounds, form);
  dropPasswordsOfMovedServers(state.settings, settings, form);
  return settings;
}

// The banner of the first page: what the settings file keeps, and what holds only until the program ends. A
// password the file does not keep would be missing at the next start, which asks for the set-up again.
std::string setupSavedText(const std::string& account, const SettingsFileWrite& written) {
  if (!written.inPlace)
    return "Set up for " + account + " until Grelvane closes: the settings file could not be written.";
  if (!written.secretsLeftOut.empty())
    return "Set up for " + account + ", but the password holds only until Grelvane closes: it could not be "
           "protected, so the settings file does not keep it.";
  return "Set up for " + account + ". The settings are saved; filtering starts once you turn it on.";
}

SetupOutcome settingsSave(AppState& state, const SettingsForm& form) {
  if (!setupNeeded(state))
    return {false, "Grelvane has been set up meanwhile: log in with the account and its password."};
  state.settings = withForm(state, form);
  const SettingsFileWrite written = configSave(state);
  state.browserSignIn.settingsSaved(state.settings);
  state.deviceSignIn.settingsSaved(state.settings);
  const std::string account = state.settings.POP_ACCOUNT + " at " + state.settings.POP_SERVER;
  state.log.LogWindowAdd("Set up for " + account);
  return {true, setupSavedText(account, written)};
}

}  // namespace

bool setupNeeded(const AppState& state) {
  const Settings& settings = state.settings;
  if (settings.POP_ACCOUNT.empty()) return true;
  if (!settings.POP_PASSWORD.empty()) return false;
  return settings.OAUTH2_PROVIDER.empty() || !state.oauth2Tokens.signedIn(settings);
}

void firstRunSetup(AppState& state, const SetupFields& typed, std::function<void(const SetupOutcome&)> done) {
  if (const std::string refusal = formRefusal(typed); !refusal.empty()) return done({false, refusal});
  const SettingsForm form = formOf(typed);
  platform::postJob<std::string>(
      state.mailWorker, &state,
      [tried = withForm(state, form), timeout = state.mailTimeout, mail = state.mailServices] {
        return logonRefusal(tried, timeout, mail);
      },
      [&state, form, done = std::move(done)](const std::string& refusal) {
        const SetupOutcome outcome = refusal.empty() ? settingsSave(state, form) : SetupOutcome{false, refusal};
        if (!outcome.loggedIn) state.log.LogWindowAdd("**Set-up not saved: " + outcome.text);
        done(outcome);
      });
}

}  // namespace grelvane
