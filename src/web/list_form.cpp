/*
 * Decodes the values of the list forms and passes them to the list functions; adding hands over
 * the value as received beside the decoded one.
 */
#include "web/list_form.h"

#include "web/text_helpers.h"

namespace grelvane {

void listAddFromForm(const ProgramFolder& folder, EventLog& log, FilterList list, const std::string& formValue) {
  listAdd(folder, log, list, ListEntry{formDecode(formValue), formValue});
}

void listDeleteFromForm(const ProgramFolder& folder, EventLog& log, const std::string& typeText,
                        const std::string& numberText) {
  const auto list = listFromName(formDecode(typeText));
  if (list) listDeleteEntry(folder, log, *list, formDecode(numberText));
}

}  // namespace grelvane
