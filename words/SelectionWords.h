#pragma once

/** Why quellon-update updates none of the Quellons it found: {where} is the --device the owner
    gave, {count} how many are connected. */
namespace SelectionWords
{
/** --all or --watch found none. */
constexpr const char* noneOfSeveral = "No Quellon found. Connect them by USB, switch them on, and run quellon-update again.";
/** --serial found none of those asked for. */
constexpr const char* noneWithSerialNumbers = "No Quellon with the serial numbers given is connected (quellon-update --list shows them).";
/** A single run found none. */
constexpr const char* none = "No Quellon found. Connect it by USB, switch it on, and run quellon-update again.";
/** None where --device said. */
constexpr const char* noneThere = "No Quellon at {where} (quellon-update --list shows where they are).";
/** A single run with no --device, and more than one connected: only the owner can choose. */
constexpr const char* several = "{count} Quellons are connected; nothing was changed. Choose the one to update with --device WHERE, or update them all with --all.";
} // namespace SelectionWords
