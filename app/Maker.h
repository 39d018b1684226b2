// The maker's details shown by the terminal, kept in this one place. The values are
// examples: the .example domain is reserved for documentation, and 555-0100 to 555-0199 are
// reserved for fiction in the North American numbering plan, so no one can be reached by
// mistake.
#pragma once

namespace sarnel::maker {

inline constexpr const char* Name = "Ondrel";
// Shown after "Ondrel - " in the main window's caption.
inline constexpr const char* Telephone = "+1 202 555 0100";
// Shown by the link label; opened as https://<address>.
inline constexpr const char* WebAddress = "www.ondrel.example";
// Shown by the link label; opened as mailto:<address>.
inline constexpr const char* SupportEmail = "suporte@ondrel.example";

} // namespace sarnel::maker
