// Checked allocation, the allocating formatted print and the out-of-memory report.
#include "support/alloc.h"

#include "support/terminal-text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char **environ;

// Stays empty until alloc_set_program_name is called, and while empty the out-of-memory report is
// written without a name prefix.
static const char *alloc_name = "";
// Set only by the first alloc_set_program_name call, so later calls change the name but not where
// the memory total is measured from.
static char *initial_break;

void alloc_set_program_name(const char *name)
{
  alloc_name = name;
  if (!initial_break)
    initial_break = static_cast<char *>(sbrk(0));
}

const char *alloc_program_name()
{
  return alloc_name;
}

void report_out_of_memory(uint64_t size)
{
  char *now = static_cast<char *>(sbrk(0));
  // Without a recorded break, the total is measured from the address of environ instead.
  char *start = initial_break ? initial_break : reinterpret_cast<char *>(&environ);
  unsigned long total = static_cast<unsigned long>(now - start);
  // The name is written without allocating: there is no memory to spare.
  fputc('\n', stderr);
  if (*alloc_name) {
    put_terminal_text(alloc_name, stderr);
    fputs(": ", stderr);
  }
  fprintf(stderr, "out of memory allocating %lu bytes after a total of %lu bytes\n",
          static_cast<unsigned long>(size), total);
  exit_program(EXIT_CODE_ERRORS);
}

// When set, it runs with the exit status just before exit, so a caller can act on the status
// first.
void (*exit_program_hook)(int status);

void exit_program(int status)
{
  if (exit_program_hook)
    exit_program_hook(status);
  exit(status);
}

void *checked_malloc(uint64_t size)
{
  // A zero-byte request becomes one byte, so a null that malloc may return for size zero is never
  // taken for exhausted memory.
  if (size == 0)
    size = 1;
  void *block = malloc(size);
  if (!block)
    report_out_of_memory(size);
  return block;
}

void *checked_calloc(uint64_t count, uint64_t size)
{
  // Either count being zero makes both one, for the same reason as in checked_malloc.
  if (count == 0 || size == 0)
    count = size = 1;
  void *block = calloc(count, size);
  if (!block)
    report_out_of_memory(count * size);
  return block;
}

void *checked_realloc(void *block, uint64_t size)
{
  if (size == 0)
    size = 1;
  // A null block is allocated afresh rather than passed to realloc.
  void *result = block ? realloc(block, size) : malloc(size);
  if (!result)
    report_out_of_memory(size);
  return result;
}

void *checked_memdup(const void *source, uint64_t copy_length, uint64_t alloc_length)
{
  // Never copy more than was allocated, whatever the caller claims.
  if (alloc_length < copy_length)
    alloc_length = copy_length;
  char *block = static_cast<char *>(checked_malloc(alloc_length));
  // Bytes beyond the copied part are zeroed; copying 3 bytes into 8 clears bytes 3 to 7.
  if (alloc_length > copy_length)
    memset(block + copy_length, 0, alloc_length - copy_length);
  if (copy_length)
    memcpy(block, source, copy_length);
  return block;
}

char *checked_strdup(const char *text)
{
  size_t length = strlen(text) + 1;
  return static_cast<char *>(memcpy(checked_malloc(length), text, length));
}

char *checked_strndup(const char *text, uint64_t limit)
{
  // At most LIMIT bytes are copied, fewer if a NUL comes first, and the copy is always
  // NUL-terminated.
  size_t length = strnlen(text, limit);
  char *copy = static_cast<char *>(checked_malloc(length + 1));
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Each conversion adds its width, its precision and a margin to the format's own length plus one.
// For "%5d": 4, then 4 + 5 = 9, then 9 + 30 = 39. For "%s" with "abc": 3 + 30 + 3 = 36.
int format_length_estimate(const char *format, va_list args)
{
  va_list ap;
  // The walk reads from a copy, so the caller's list is still unread when format_alloc_va formats
  // with it.
  va_copy(ap, args);
  int total = static_cast<int>(strlen(format)) + 1;
  for (const char *p = format; *p; p++) {
    if (*p != '%')
      continue;
    p++;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
      p++;
    int running;
    if (*p == '*') {
      p++;
      running = total + abs(va_arg(ap, int));
    } else {
      char *end;
      running = total + static_cast<int>(strtoul(p, &end, 10));
      p = end;
    }
    if (*p == '.') {
      p++;
      if (*p == '*') {
        p++;
        running += abs(va_arg(ap, int));
      } else {
        char *end;
        running += static_cast<int>(strtoul(p, &end, 10));
        p = end;
      }
    }
    while (*p == 'h' || *p == 'l' || *p == 'L')
      p++;
    switch (*p) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c': case 'p': case 'n':
      (void)va_arg(ap, long);
      total = running + 30;
      break;
    case 'e': case 'f': case 'g': case 'E': case 'G':
      (void)va_arg(ap, double);
      total = running + 337;
      break;
    case 's':
      total = running + 30 + static_cast<int>(strlen(va_arg(ap, const char *)));
      break;
    default:
      total = running + 30;
      break;
    }
    if (!*p)
      break;  // a lone '%' at the end
  }
  va_end(ap);
  return total;
}

char *format_alloc_va(const char *format, va_list args)
{
  // The estimate is only an upper bound for the formats the system uses; format
  // with a size check and grow when it falls short.
  int estimate = format_length_estimate(format, args);
  // A non-positive estimate still gives a one-byte buffer.
  size_t size = estimate > 0 ? static_cast<size_t>(estimate) : 1;
  char *block = static_cast<char *>(checked_malloc(size));
  va_list ap;
  // A fresh copy is taken for each vsnprintf, because a list that has been read cannot be reused.
  va_copy(ap, args);
  int needed = vsnprintf(block, size, format, ap);
  va_end(ap);
  // A result at least as long as the buffer means it was cut short. If 50 characters were needed
  // in 36 bytes, the buffer grows to 51 and the text is formatted again.
  if (needed >= 0 && static_cast<size_t>(needed) >= size) {
    size = static_cast<size_t>(needed) + 1;
    block = static_cast<char *>(checked_realloc(block, size));
    va_copy(ap, args);
    vsnprintf(block, size, format, ap);
    va_end(ap);
  }
  return block;
}

char *format_alloc(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  char *result = format_alloc_va(format, args);
  va_end(args);
  return result;
}
