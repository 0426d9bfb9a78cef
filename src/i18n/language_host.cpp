// The one place the language store asks the host for the device's codes, so
// the store itself can be driven with any codes.
#include "i18n/language_store.h"

#include "bridge/os_support.h"

void KVTLanguageStore::loadLanguages() {
  loadLanguages(os.getLanguageCode(), os.getRegionCode());
}
