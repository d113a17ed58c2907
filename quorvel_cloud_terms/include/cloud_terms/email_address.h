#pragma once

#include <QString>

// One spelling per e-mail address, however a keyboard or a page composed it.
namespace quorvel::cloud_terms::email_address {

// The form an address is kept and shown in: trimmed, composed (NFC), lower case.
QString normalized(const QString& email);
// What accounts are found by, for sign-up, sign-in, look-up and reset alike: compatibility-composed (NFKC)
// and case-folded, so that the NFC and NFD forms of an address, its upper and lower case and its fullwidth
// letters are one account.
QString key(const QString& email);
// The identity service's check: something, "@", a domain with a dot, no white space, not too long.
bool plausible(const QString& email);
// Whether the text holds a code point that shows as nothing or as blank: Unicode's default-ignorable code
// points (the Default_Ignorable_Code_Point property: joiners, marks of direction, variation selectors,
// fillers, tags, ...), the blank-looking letters that identifier rules restrict (the braille blank, the
// Hangul and Khitan fillers), and code points with no glyph of their own (unassigned, private use, lone
// surrogates). Two addresses that differ only by such a code point look alike.
bool hasInvisible(const QString& text);
// The stand-in provider pages' check: a plausible address whose domain is made of host-name labels and
// which holds nothing invisible (hasInvisible).
bool wellFormed(const QString& email);

// The name of an address's look-up document in "user_emails": the SHA-256 (hex) of the address folded
// as sign-in folds it (key()), so that every spelling that signs in to an account finds it. For a plain
// lower-case address that is the SHA-256 of the address itself.
QString lookUpKey(const QString& email);
// The SHA-256 (hex) of the address in lower case: the name older programs gave it, and the one a hosted
// project's rules take (they fold capitals only, as its sign-in does).
QString lowerCaseLookUpKey(const QString& email);
// Lower case as the hosted services make it: a capital sigma that ends a word becomes a final sigma.
QString hostedLowerCase(const QString& text);

}  // namespace quorvel::cloud_terms::email_address
