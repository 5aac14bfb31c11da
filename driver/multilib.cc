// Multilib selection: the library variant chosen by the options in effect,
// from the select, matches, exclusions, reuse and defaults texts.
#include "driver/specs.h"

#include "diagnostics/diagnostic.h"
#include "support/alloc.h"

#include <cstring>

// State of one run's choice, shared with reset_multilib_choice: multi_os_dir may point at the same
// text as multi_dir (see the end of select_multilib), which is why reset compares the two before
// freeing.
multilib_choice_state multilib_choice;

// The next blank-separated word of [p, end); false when there is none.
static bool next_word(const char *&p, const char *end, const char **word, size_t *length)
{
  // Only blanks separate words; a newline or tab stays inside one. For "  m64 mfoo" the first call
  // yields "m64" with length 3 and leaves P on the blank before "mfoo".
  while (p < end && *p == ' ')
    p++;
  if (p >= end)
    return false;
  *word = p;
  while (p < end && *p != ' ')
    p++;
  *length = static_cast<size_t>(p - *word);
  return true;
}

static const char *text_end(const char *text)
{
  return text + strlen(text);
}

// One entry of a select text: DIR, a blank, options up to ';'. P moves past
// the entry; false at the end of the text; *MALFORMED when the text ends
// inside the entry.
struct select_entry {
  const char *dir;
  size_t dir_length;
  const char *options;
  const char *options_end;
};

static bool next_select_entry(const char *&p, select_entry *entry, bool *malformed)
{
  *malformed = false;
  // Newlines, not blanks, may come between entries. The default text ". ;" yields one entry with
  // DIR "." and an empty option range.
  while (*p == '\n')
    p++;
  if (!*p)
    return false;
  entry->dir = p;
  while (*p && *p != ' ')
    p++;
  entry->dir_length = static_cast<size_t>(p - entry->dir);
  // A DIR with no blank after it, or options with no closing ';', reaches the end of the text: the
  // entry is reported malformed rather than taken.
  if (!*p) {
    *malformed = true;
    return false;
  }
  entry->options = ++p;
  while (*p && *p != ';')
    p++;
  entry->options_end = p;
  if (!*p) {
    *malformed = true;
    return false;
  }
  p++;
  return true;
}

void init_multilib_texts()
{
  spec_tables.multilib_select = ". ;";
  spec_tables.multilib_matches = "";
  spec_tables.multilib_exclusions = "";
  spec_tables.multilib_reuse = "";
  spec_tables.multilib_defaults = "";
}

static bool in_used(const char *text, size_t length)
{
  // A null list holds no option. The compare needs the same length, so "m6" does not match "m64".
  if (multilib_choice.multilib_used)
    for (const multilib_option &o : *multilib_choice.multilib_used)
      if (o.length == length && strncmp(o.text, text, length) == 0)
        return true;
  return false;
}

// The default option's group in multilib_options has no other member in use.
static bool group_free_of_others(const char *option, size_t length)
{
  // multilib_options holds blank-separated groups of '/'-separated alternatives. The first group
  // that lists OPTION decides: true only when none of its alternatives, OPTION included, is
  // already used. An option in no group gives false. With group "m32/m64" and "m32" used, default
  // "m64" is refused, and a default the matches already added is not added twice.
  const char *p = spec_tables.multilib_options;
  while (*p) {
    while (*p == ' ')
      p++;
    const char *group = p;
    while (*p && *p != ' ')
      p++;
    const char *group_end = p;
    bool listed = false;
    for (const char *q = group; q < group_end;) {
      const char *alt = q;
      while (q < group_end && *q != '/')
        q++;
      if (static_cast<size_t>(q - alt) == length && strncmp(alt, option, length) == 0)
        listed = true;
      if (q < group_end)
        q++;
    }
    if (!listed)
      continue;
    for (const char *q = group; q < group_end;) {
      const char *alt = q;
      while (q < group_end && *q != '/')
        q++;
      if (in_used(alt, static_cast<size_t>(q - alt)))
        return false;
      if (q < group_end)
        q++;
    }
    return true;
  }
  return false;
}

// One "GIVEN USED" entry of the matches text.
struct multilib_match {
  const char *given;
  size_t given_length;
  const char *used;
  size_t used_length;
};

[[noreturn]] static void invalid_matches(vec<multilib_match> *&pairs)
{
  vec_release(pairs);
  fatal_error(0, "multilib spec %qs is invalid", spec_tables.multilib_matches);
}

static void build_multilib_used()
{
  // The flag is set before parsing. Entries keep pointers into the matches and defaults texts, not
  // copies, so those texts must outlive the list.
  multilib_choice.multilib_used_built = true;
  // matches: GIVEN USED; ...
  vec<multilib_match> *pairs = nullptr;
  // Each entry is GIVEN, one blank, then USED up to ';', or up to the end of the text for the
  // last. A GIVEN with nothing after it, or a blank inside USED, is fatal, with the pairs freed
  // first.
  for (const char *p = spec_tables.multilib_matches; *p;) {
    while (*p == ' ' || *p == '\n')
      p++;
    if (!*p)
      break;
    const char *given = p;
    while (*p && *p != ' ')
      p++;
    if (!*p)
      invalid_matches(pairs);
    size_t given_length = static_cast<size_t>(p - given);
    p++;
    const char *used = p;
    while (*p && *p != ';') {
      if (*p == ' ')
        invalid_matches(pairs);
      p++;
    }
    vector_safe_push(pairs,
                     multilib_match{given, given_length, used, static_cast<size_t>(p - used)});
    if (*p)
      p++;
  }
  // Each switch not marked SW_REMOVED whose whole text equals a GIVEN adds that pair's USED; only
  // the first matching pair counts.
  for (int i = 0; i < saved_switches.switch_count; i++) {
    if (saved_switches.switches[i].liveness & SW_REMOVED)
      continue;
    if (!pairs)
      break;
    for (const multilib_match &pr : *pairs)
      if (strlen(saved_switches.switches[i].text) == pr.given_length &&
          strncmp(saved_switches.switches[i].text, pr.given, pr.given_length) == 0) {
        vector_safe_push(multilib_choice.multilib_used, multilib_option{pr.used, pr.used_length});
        break;
      }
  }
  vec_release(pairs);
  const char *d;
  size_t n;
  // Defaults come after the switches, so a default joins only when no switch chose another member
  // of its group.
  for (const char *p = spec_tables.multilib_defaults;
       next_word(p, text_end(spec_tables.multilib_defaults), &d, &n);)
    if (group_free_of_others(d, n))
      vector_safe_push(multilib_choice.multilib_used, multilib_option{d, n});
}

bool multilib_option_used(const char *text, size_t length)
{
  // The list is cached until release_multilib_cache clears it; the next call after that rebuilds
  // it from the switches then in effect.
  if (!multilib_choice.multilib_used_built)
    build_multilib_used();
  return in_used(text, length);
}

static bool is_default_option(const char *text, size_t length)
{
  const char *d;
  size_t n;
  for (const char *p = spec_tables.multilib_defaults;
       next_word(p, text_end(spec_tables.multilib_defaults), &d, &n);)
    if (n == length && strncmp(d, text, length) == 0)
      return true;
  return false;
}

// Whether "opt" or "!opt" holds.
static bool option_holds(const char *option, size_t length)
{
  // LENGTH counts the '!', so one is taken off along with it.
  if (option[0] == '!')
    return !multilib_option_used(option + 1, length - 1);
  return multilib_option_used(option, length);
}

// Sets multi_dir, multi_os_dir and multi_arch_dir from the entries that fit; all stay null when an
// exclusion holds.
void select_multilib()
{
  // Exclusions: a matching entry means no multilib applies.
  for (const char *p = spec_tables.multilib_exclusions; *p;) {
    while (*p == '\n' || *p == ' ')
      p++;
    if (!*p)
      break;
    // An exclusion holds when every one of its words holds. An entry with no words, such as a lone
    // ';', holds at once and so turns off every multilib. Text that ends before ';' is fatal.
    bool all = true;
    while (*p != ';') {
      if (!*p)
        fatal_error(0, "multilib exclusions %qs is invalid", spec_tables.multilib_exclusions);
      const char *o = p;
      while (*p && *p != ' ' && *p != ';')
        p++;
      if (!*p)
        fatal_error(0, "multilib exclusions %qs is invalid", spec_tables.multilib_exclusions);
      if (p > o && !option_holds(o, static_cast<size_t>(p - o)))
        all = false;
      while (*p == ' ')
        p++;
    }
    p++;
    if (all)
      return;
  }

  // Reuse entries are scanned as further select entries after the select ones. The copy sits in
  // the shared state while scanned, so reset_multilib_choice can free it if a fatal error ends the
  // scan.
  char *text = *spec_tables.multilib_reuse
                   ? format_alloc("%s%s", spec_tables.multilib_select, spec_tables.multilib_reuse)
                   : checked_strdup(spec_tables.multilib_select);
  multilib_choice.select_text = text;
  select_entry entry;
  bool malformed;
  for (const char *p = text;;) {
    if (!next_select_entry(p, &entry, &malformed)) {
      if (malformed)
        fatal_error(0, "multilib select %qs %qs is invalid", spec_tables.multilib_select,
                    spec_tables.multilib_reuse);
      break;
    }
    const char *dir = entry.dir;
    size_t dir_length = entry.dir_length;
    bool ok = true, exact = true;
    const char *o;
    size_t n;
    // An entry fits when each option holds or, failing that, is a default word, compared whole
    // with any '!'; a default standing in makes the entry inexact. The first option that neither
    // holds nor is a default rejects the entry.
    for (const char *q = entry.options; next_word(q, entry.options_end, &o, &n);) {
      if (!ok)
        break;
      if (!option_holds(o, n)) {
        exact = false;
        if (!is_default_option(o, n))
          ok = false;
      }
    }
    if (!ok)
      continue;
    const char *colon = static_cast<const char *>(memchr(dir, ':', dir_length));
    size_t plain = colon ? static_cast<size_t>(colon - dir) : dir_length;
    // The first fitting entry whose DIR part is not "." names multi_dir, and later ones do not
    // replace it. Only an exact entry with a ':' sets the OS and arch parts and ends the scan:
    // with "m64" used, "64:../lib64 m64;" gives multi_dir "64" and multi_os_dir "../lib64". An
    // empty OS part becomes ".".
    if (!multilib_choice.multi_dir && !(plain == 1 && dir[0] == '.'))
      multilib_choice.multi_dir = checked_strndup(dir, plain);
    if (exact && colon) {
      const char *os = colon + 1;
      const char *end = dir + dir_length;
      const char *second = static_cast<const char *>(memchr(os, ':', static_cast<size_t>(end - os)));
      size_t os_length = static_cast<size_t>((second ? second : end) - os);
      multilib_choice.multi_os_dir =
          checked_strndup(os_length ? os : ".", os_length ? os_length : 1);
      if (second)
        multilib_choice.multi_arch_dir =
            checked_strndup(second + 1, static_cast<size_t>(end - second - 1));
      break;
    }
  }
  free(text);
  multilib_choice.select_text = nullptr;
  // An OS dir of "." with no multilib dir is dropped.
  if (!multilib_choice.multi_dir && multilib_choice.multi_os_dir &&
      strcmp(multilib_choice.multi_os_dir, ".") == 0) {
    free(const_cast<char *>(multilib_choice.multi_os_dir));
    multilib_choice.multi_os_dir = nullptr;
  }
  // With no OS part given, the OS dir shares multi_dir's text, and reset_multilib_choice frees it
  // once.
  if (multilib_choice.multi_dir && !multilib_choice.multi_os_dir)
    multilib_choice.multi_os_dir = multilib_choice.multi_dir;
}

void release_multilib_cache()
{
  vec_release(multilib_choice.multilib_used);
  multilib_choice.multilib_used_built = false;
}

void reset_multilib_choice()
{
  if (multilib_choice.multi_os_dir != multilib_choice.multi_dir)
    free(const_cast<char *>(multilib_choice.multi_os_dir));
  free(const_cast<char *>(multilib_choice.multi_dir));
  free(const_cast<char *>(multilib_choice.multi_arch_dir));
  free(multilib_choice.select_text);
  release_multilib_cache();
  multilib_choice = multilib_choice_state();
}

// Prints one line per listed directory as DIR;@opt@opt..., from the select text alone: reuse
// entries are not scanned.
void print_multilib_table()
{
  const char *previous = nullptr;
  size_t previous_length = 0;
  select_entry entry;
  bool malformed;
  for (const char *p = spec_tables.multilib_select;;) {
    if (!next_select_entry(p, &entry, &malformed)) {
      if (malformed)
        fatal_error(0, "multilib select %qs is invalid", spec_tables.multilib_select);
      break;
    }
    const char *dir = entry.dir;
    size_t dir_length = entry.dir_length;
    const char *options = entry.options;
    const char *options_end = entry.options_end;

    // An entry whose DIR is "." with an OS part, like ".:../lib64", is not listed; ".::arch" still
    // is.
    if (dir_length >= 2 && dir[0] == '.' && dir[1] == ':' && !(dir_length > 2 && dir[2] == ':'))
      continue;
    // Exclusions that name only this entry's options (or defaults).
    bool excluded = false;
    // An exclusion drops this entry when each of its words, with any '!' set aside, is a default
    // or is found among the entry's options. Unlike select_multilib, whether an option is in use
    // plays no part.
    for (const char *e = spec_tables.multilib_exclusions; *e && !excluded;) {
      while (*e == '\n' || *e == ' ')
        e++;
      if (!*e)
        break;
      bool all = true;
      while (*e != ';') {
        if (!*e)
          fatal_error(0, "multilib exclusion %qs is invalid", spec_tables.multilib_exclusions);
        const char *o = e;
        if (*o == '!')
          o++;
        while (*e && *e != ' ' && *e != ';')
          e++;
        size_t n = static_cast<size_t>(e - o);
        bool found = is_default_option(o, n);
        const char *w;
        size_t wn;
        for (const char *q = options; !found && next_word(q, options_end, &w, &wn);)
          if (strncmp(w, o, wn > n ? wn : n) == 0)
            found = true;
        if (!found)
          all = false;
        while (*e == ' ')
          e++;
      }
      e++;
      if (all)
        excluded = true;
    }
    if (excluded)
      continue;
    // An entry is folded only into the one listed just before it with the same DIR; excluded
    // entries take no part in this compare.
    bool same = previous && previous_length == dir_length && strncmp(previous, dir, dir_length) == 0;
    previous = dir;
    previous_length = dir_length;
    if (same)
      continue;
    // An entry is left out when at least one positive option is a default, every positive option
    // is, and no negated option is. With defaults "m64", options "m64 !m32" are left out, but "m32
    // !m64" and "m64 !m64" are not.
    bool any_default = false, positives_default = true, negated_default = false;
    const char *w;
    size_t wn;
    for (const char *q = options; next_word(q, options_end, &w, &wn);) {
      bool neg = *w == '!';
      bool def = is_default_option(w + neg, wn - neg);
      if (def)
        any_default = true;
      if (!neg && !def)
        positives_default = false;
      if (neg && def)
        negated_default = true;
    }
    if (any_default && positives_default && !negated_default)
      continue;
    // The OS part after ':' is not printed, and negated options are left out. Every word of
    // multilib_extra follows: DIR "64:../lib64" with options "m64 !mx32" and an empty extra text
    // prints "64;@m64".
    const char *colon = static_cast<const char *>(memchr(dir, ':', dir_length));
    fwrite(dir, 1, colon ? static_cast<size_t>(colon - dir) : dir_length, stdout);
    putchar(';');
    for (const char *q = options; next_word(q, options_end, &w, &wn);)
      if (*w != '!') {
        putchar('@');
        fwrite(w, 1, wn, stdout);
      }
    for (const char *q = spec_tables.multilib_extra;
         next_word(q, text_end(spec_tables.multilib_extra), &w, &wn);) {
      putchar('@');
      fwrite(w, 1, wn, stdout);
    }
    putchar('\n');
  }
}
