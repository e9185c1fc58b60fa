// The Providers page: the domain test, custom and built-in providers.
#include "app/pages/pages.h"

namespace app {

void createProvidersPage() {}
void layoutProviders(int, int, int) {}
void onProvidersCommand(int, int) {}
void refreshProviderLists() {}

}  // namespace app
