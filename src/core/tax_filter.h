#pragma once
// Recognises questions about Indian GST, which lie outside the support scope (UAE VAT,
// e-invoicing, corporate tax), so that the chat can answer them locally without sending them.
// Pure functions over fixed patterns; safe to call from any thread. Text that is not well-formed
// UTF-8 is matched with U+FFFD in place of each ill-formed sequence.
#include <optional>
#include <string_view>

namespace tax_filter {

inline constexpr const char* INDIAN_GST_REFUSAL_MESSAGE =
    "Indian GST (GSTR) is outside UAE support scope.\n\n"
    "For UAE VAT, e-invoicing, or corporate tax in Veltora, ask here.";
inline constexpr const char* TAX_REFUSAL_MESSAGE = INDIAN_GST_REFUSAL_MESSAGE;

// True when the customer's text is an Indian GST question; absent or blank text is not.
bool is_indian_gst_question(std::optional<std::string_view> text);
// The same test under its second name.
bool is_tax_gst_question(std::optional<std::string_view> text);

// True when a knowledge-base item (its text, address and category) is Indian GST material.
bool is_tax_related_content(std::string_view text, std::string_view url = {}, std::string_view category = {});

// True when any of the UAE market hints is found in the text.
bool _has_uae_market_context(std::string_view text);

}  // namespace tax_filter
