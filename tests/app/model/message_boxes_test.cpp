#include "app/model/message_boxes.h"

#include <gtest/gtest.h>

#include "mx/error_codes.h"

namespace app {
namespace {

TEST(MessageBoxes, CodesThatAskTheUserToDoSomethingFirstAreWarnings) {
  for (const char* code : {mx::kSortRunning, mx::kNothingToSort, mx::kNothingToExport, mx::kNoDomainGiven})
    EXPECT_EQ(iconForCode(code), BoxIcon::Warning) << code;
  for (const char* code : {mx::kListUnreadable, mx::kSettingsFailed, mx::kTaskFailed, "TW-E999"})
    EXPECT_EQ(iconForCode(code), BoxIcon::Error) << code;
}

TEST(MessageBoxes, TheReasonStandsMaskedBelowTheSentenceAndALongOneIsCutAtACharacter) {
  EXPECT_EQ(errorBoxText(mx::kListUnreadable, ""), "The email list could not be opened or read. (Error code TW-E401)");
  EXPECT_EQ(errorBoxText(mx::kListUnreadable, "zip: not a valid zip file"),
            "The email list could not be opened or read. (Error code TW-E401)\n\nzip: not a valid zip file");
  EXPECT_EQ(errorBoxText(mx::kSettingsFailed, "write token=abc123"),
            "Settings could not be read or saved. (Error code TW-E405)\n\nwrite token=[hidden]");

  const std::string sentence = "Settings could not be read or saved. (Error code TW-E405)\n\n";
  const std::string longReason = std::string(599, 'x') + "\u00e9tag\u00e8re";  // é spans bytes 599 and 600
  const std::string text = errorBoxText(mx::kSettingsFailed, longReason);
  EXPECT_EQ(text, sentence + std::string(599, 'x') + "\u2026");
}

}  // namespace
}  // namespace app
