// The Windows handle wrappers: ownership moves and ends as it should, COM is left as balanced as it was
// found, and a modal window's owner is enabled again however the scope is left.

#include "platform/winhandles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace platform {
namespace {

bool isOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

TEST(WinHandles, AHandleIsClosedOnceByItsLastOwnerAndNotAtAllWhenReleased) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    UniqueKernelHandle first(event);
    UniqueKernelHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), event);
    UniqueKernelHandle third;
    third = std::move(second);
    EXPECT_TRUE(isOpen(event));
  }
  EXPECT_FALSE(isOpen(event));

  HANDLE kept = nullptr;
  {
    UniqueKernelHandle owner(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    kept = owner.release();
  }
  EXPECT_TRUE(isOpen(kept));
  CloseHandle(kept);
}

// On a thread of its own, so the test leaves the runner's COM state as it was.
TEST(WinHandles, ComScopeUndoesOnlyTheInitialisationItMade) {
  std::thread([] {
    {
      const ComScope apartment(COINIT_APARTMENTTHREADED);
      EXPECT_EQ(apartment.result(), S_OK);
      {
        // Another model is refused, and the refusal must not end the apartment on its way out.
        const ComScope other(COINIT_MULTITHREADED);
        EXPECT_EQ(other.result(), RPC_E_CHANGED_MODE);
      }
      const ComScope nested(COINIT_APARTMENTTHREADED);
      EXPECT_EQ(nested.result(), S_FALSE) << "the apartment ended early";
    }
    const ComScope again(COINIT_APARTMENTTHREADED);
    EXPECT_EQ(again.result(), S_OK) << "the apartment outlived its scopes";
  }).join();
}

TEST(WinHandles, AThrowInsideADisabledOwnerScopeLeavesTheOwnerEnabled) {
  const UniqueWindow owner(
      CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(owner);
  try {
    const DisabledOwner disabled(owner.get());
    EXPECT_FALSE(IsWindowEnabled(owner.get()));
    throw std::runtime_error("a failure while the modal window is open");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(IsWindowEnabled(owner.get()));
}

}  // namespace
}  // namespace platform
