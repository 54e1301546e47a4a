/*
 * Both lookups scan kNamedKeys from its start and hand back pointers into static data, or null
 * without a match.
 */
#include "Keys.h"

namespace keys {

const NamedKey* FindKey(std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

const char* KeyName(Key key) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key) return named.name;
  }
  return nullptr;
}

}  // namespace keys
