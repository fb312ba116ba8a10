// The sign-in settings: which application and directory the program signs in with, where the
// identity platform and Microsoft Graph are reached, and the loopback port of the browser's
// return. They live in graph-auth.json in the data folder, fall back to built-in defaults and
// can be overridden from the environment (including a mock mode that points everything at a
// local stand-in service).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace auth::config {

// The application (client) id the program carries, and the one the local mock service knows.
inline constexpr std::string_view BUILT_IN_CLIENT_ID = "5f0c8a52-3d1e-4b7a-9c6f-2e8d1a4b7c90";
inline constexpr std::string_view MOCK_CLIENT_ID = "00000000-0000-4000-8000-00000000d0a0";
inline constexpr std::string_view DEFAULT_AUTHORITY = "https://login.microsoftonline.com";
inline constexpr std::string_view DEFAULT_GRAPH = "https://graph.microsoft.com/v1.0";
// The tenant that the identity platform gives every personal Microsoft account.
inline constexpr std::string_view PERSONAL_TENANT_ID = "9188040d-6c67-4c5b-b112-36a304b66dad";
// The Graph resource whose scopes the sign-in asks for.
inline constexpr std::string_view GRAPH_RESOURCE = "https://graph.microsoft.com";

std::string default_mobile_redirect();

struct AuthConfig {
    std::string clientId{BUILT_IN_CLIENT_ID};
    std::string tenantId = "common";
    std::string authorityHost{DEFAULT_AUTHORITY};
    std::string graphBaseUrl{DEFAULT_GRAPH};
    std::optional<std::uint16_t> redirectPort;
    std::string mobileRedirectUri = default_mobile_redirect();

    bool operator==(const AuthConfig&) const = default;

    // Reads graph-auth.json in `data_dir`, then the environment. Never fails.
    static AuthConfig load(const std::filesystem::path& data_dir);
    // The first failed check as a display text, or nothing.
    static std::optional<std::string> validate(const AuthConfig& c);
};

struct ConfigPatch {
    std::optional<std::string> clientId{}, tenantId{}, authorityHost{}, graphBaseUrl{};
    std::optional<std::uint16_t> redirectPort{};
};

// Applies `patch` to the file's own content (never the environment), checks it and writes the
// file: the saved configuration, or the error text.
struct Saved {
    std::optional<AuthConfig> config;
    std::string error;
};
Saved save_patch(const std::filesystem::path& data_dir, const ConfigPatch& patch);

// The record as the file holds it; throws the reader's error for anything else.
AuthConfig from_file_json(const cmd::Json& j);
cmd::Json to_file_json(const AuthConfig& c);
// The patch as the command reads it; throws cmd::ArgError-compatible std::exceptions.
ConfigPatch patch_from_json(const cmd::Json& j);

bool is_guid(std::string_view text);
// A tenant: a GUID, a domain, or "organizations", "consumers", "common".
bool valid_tenant(std::string_view text);
// One of the three loopback prefixes with a port: a local stand-in service.
bool has_loopback_prefix(std::string_view address);
// An address tokens may be sent to: https, or plain http to the loopback address with nothing
// but a numeric port between the host and the path (so "http://localhost:1@elsewhere" is not
// loopback).
bool address_ok(std::string_view address);

// The address without trailing "/".
std::string_view trim_slashes(std::string_view address);

}  // namespace auth::config
