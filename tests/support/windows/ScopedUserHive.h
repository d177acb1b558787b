#pragma once

// Gives the test process a user registry of its own while the object lives: HKEY_CURRENT_USER
// is overridden (for this process only) by a fresh key, so settings written by plug-in objects
// start empty and never reach the real user's key, and the shell's known folders "AppData"
// (roaming application data) and "Personal" (documents) are read from the given folders. This
// is what the environment variables HOME and XDG_* do for the POSIX form.

#include <windows.h>

#include <string>

#include "foundation/Files.h"

class ScopedUserHive {
public:
    ScopedUserHive(const std::string& appData, const std::string& documents) {
        const std::wstring name = L"Software\\TorvexTests\\Hive-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter());
        path_ = name;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hive_,
                              nullptr) != ERROR_SUCCESS) {
            hive_ = nullptr;
            return;
        }
        // The shell answers a known folder only when it exists.
        createDirectories(appData);
        createDirectories(documents);
        HKEY folders = nullptr;
        if (::RegCreateKeyExW(hive_, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr) == ERROR_SUCCESS) {
            setString(folders, L"AppData", appData);
            setString(folders, L"Personal", documents);
            ::RegCloseKey(folders);
        }
        overridden_ = ::RegOverridePredefKey(HKEY_CURRENT_USER, hive_) == ERROR_SUCCESS;
    }
    ~ScopedUserHive() {
        if (overridden_) ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (hive_ != nullptr) {
            ::RegCloseKey(hive_);
            ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
            // Goes only when no other hive is left in it.
            ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\TorvexTests");
        }
    }
    ScopedUserHive(const ScopedUserHive&) = delete;
    ScopedUserHive& operator=(const ScopedUserHive&) = delete;

    bool active() const { return overridden_; }

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    static void setString(HKEY key, const wchar_t* name, const std::string& utf8) {
        const std::u16string text = utf8ToWide(utf8);
        const std::wstring wide(text.begin(), text.end());
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                         static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }

    std::wstring path_;
    HKEY hive_ = nullptr;
    bool overridden_ = false;
};
