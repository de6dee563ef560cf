#pragma once
#include <QString>

class settings_store;
class version_record;

// Modal options dialog over the settings store. Every item is edited with a fitting editor
// (object name = item name), grouped in tabs and labelled in the interface language. The
// items change only when the user accepts; true then. pages selects the set of pages
// (12: every page of an image tool).
bool show_settings_dialog(const QString& company, const QString& application, settings_store* store,
                        int pages);

// The About box for the version record, in the interface language of the store.
void show_about_dialog(const version_record* version, const settings_store* store);
