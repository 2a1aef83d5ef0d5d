// The settings key and the one accessor of the settings store that every load and save uses.
#include "settings/SettingsRegistry.h"

#include <memory>

TRegistry& settingsRegistry()
{
    static const std::unique_ptr<TRegistry> registry = [] {
        auto made = std::make_unique<TRegistry>();
        made->SetRootKey(HKEY_LOCAL_MACHINE);
        return made;
    }();
    return *registry;
}

void throwFileNotice(const TRegistry& registry)
{
    if (!registry.FileNotice().isEmpty())
        throw ERegistryException(ERegistryException::Kind::FileKeptAside, registry.FileNotice());
}
