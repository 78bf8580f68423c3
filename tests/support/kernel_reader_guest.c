/* Runs inside the throw-away guest of kernel_reader.sh (linked statically,
 * no library beside it): walks a mounted file system without following
 * links and prints one line per entry, tab-separated:
 *
 *   E type mode uid gid nlink size mtime atime ctime md5 hex(path) hex(target)
 *
 * type is one of f d l p s c b; mode the permission bits in octal (07777);
 * times in seconds; md5 of a regular file's bytes as the kernel returns them
 * ("-" for other types, "READ-ERROR:errno" when reading failed); path
 * relative to the root ("" for the root itself), hex-encoded with its
 * target (links only, "" otherwise) so that any byte survives. Failures of
 * the walk itself are "X" lines. MD5 is that of RFC 1321. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* A hash in progress: the state `h`, the count of all bytes so far, and the `used` bytes of
   `block` that wait for a full 64. Between calls `used` is below 64. */
struct md5 {
    uint32_t h[4];
    uint64_t length;
    unsigned char block[64];
    size_t used;
};

/* Filled by main before the first file is hashed; until then it is all zeros and the digests would
   be wrong. */
static uint32_t md5_k[64];
static const unsigned md5_shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

static void md5_init(struct md5* m)
{
    m->h[0] = 0x67452301u;
    m->h[1] = 0xefcdab89u;
    m->h[2] = 0x98badcfeu;
    m->h[3] = 0x10325476u;
    m->length = 0;
    m->used = 0;
}

/* n must be from 1 to 31, since a shift by 32 is undefined; the table above uses 4 to 23. */
static uint32_t rotl(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

/* Mixes one block of 64 bytes into the state. */
static void md5_block(struct md5* m, const unsigned char* p)
{
    uint32_t w[16];
    /* The words are put together low byte first, whatever the machine's byte order: 01 00 00 00
       gives 1. */
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] | (uint32_t)p[4 * i + 1] << 8 | (uint32_t)p[4 * i + 2] << 16 |
               (uint32_t)p[4 * i + 3] << 24;
    uint32_t a = m->h[0], b = m->h[1], c = m->h[2], d = m->h[3];
    /* Each group of 16 steps has its own mixing function and its own order `g` of reading the
       words: step 16 reads word 1 and step 17 word 6, step 32 reads word 5 and step 48 word 0. */
    for (unsigned i = 0; i < 64; ++i) {
        uint32_t f;
        unsigned g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        /* Must come before the registers move, as it needs the old `a`. The sums wrap at 32 bits,
           which the algorithm relies on. */
        f += a + md5_k[i] + w[g];
        a = d;
        d = c;
        c = b;
        b += rotl(f, md5_shift[i]);
    }
    m->h[0] += a;
    m->h[1] += b;
    m->h[2] += c;
    m->h[3] += d;
}

static void md5_update(struct md5* m, const unsigned char* p, size_t n)
{
    m->length += n;
    while (n > 0) {
        /* Takes what the block still has room for. With 60 bytes waiting and 10 more given, 4
           complete the block, which is hashed, and 6 stay for the next call. */
        size_t take = 64 - m->used;
        if (take > n)
            take = n;
        memcpy(m->block + m->used, p, take);
        m->used += take;
        p += take;
        n -= take;
        if (m->used == 64) {
            md5_block(m, m->block);
            m->used = 0;
        }
    }
}

static void md5_final(struct md5* m, char out[33])
{
    /* Read before the padding goes in, because md5_update adds the padding to `length` as well. */
    const uint64_t bits = m->length * 8;
    unsigned char pad[72] = {0x80};
    /* Pads until 8 bytes are left in a block: 3 used bytes get 53 more, while 60 used bytes get 60
       and run into a second block. The result is between 1 and 64, so the 0x80 is always written
       and `pad` is long enough. */
    size_t padding = (m->used < 56 ? 56 : 120) - m->used;
    md5_update(m, pad, padding);
    unsigned char len[8];
    for (int i = 0; i < 8; ++i)
        len[i] = (unsigned char)(bits >> (8 * i));
    /* These 8 bytes complete the last block, so md5_update hashes it and the state is final. */
    md5_update(m, len, 8);
    /* Prints each word low byte first. The last sprintf writes its terminating zero at out[32],
       hence the 33 bytes. */
    for (int i = 0; i < 16; ++i)
        sprintf(out + 2 * i, "%02x", (unsigned)(m->h[i / 4] >> (8 * (i % 4))) & 0xffu);
}

/* The cast keeps bytes from 0x80 up at two digits; a signed char would be widened and e9 printed
   as ffffffe9. */
static void put_hex(const char* s)
{
    for (; *s != '\0'; ++s)
        printf("%02x", (unsigned char)*s);
}

static char type_of(mode_t mode)
{
    if (S_ISREG(mode))
        return 'f';
    if (S_ISDIR(mode))
        return 'd';
    if (S_ISLNK(mode))
        return 'l';
    if (S_ISFIFO(mode))
        return 'p';
    if (S_ISSOCK(mode))
        return 's';
    if (S_ISCHR(mode))
        return 'c';
    if (S_ISBLK(mode))
        return 'b';
    return '?';
}

/* Shared by all calls of file_md5, which read one file at a time. */
static unsigned char buffer[1 << 16];

/* Puts either the 32 digits or an error text into `out`, so the md5 field of the line is filled in
   both cases. */
static void file_md5(const char* path, char out[40])
{
    const int fd = open(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        snprintf(out, 40, "READ-ERROR:%d", errno);
        return;
    }
    struct md5 m;
    md5_init(&m);
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            /* errno is used before close, which may change it. */
            snprintf(out, 40, "READ-ERROR:%d", errno);
            close(fd);
            return;
        }
        if (n == 0)
            break;
        md5_update(&m, buffer, (size_t)n);
    }
    close(fd);
    md5_final(&m, out);
}

/* One entry: `full` its path on the guest, `rel` relative to the root. */
static void print_entry(const char* full, const char* rel, const struct stat* st)
{
    char md5[40] = "-";
    char target[4096] = "";
    if (S_ISREG(st->st_mode))
        file_md5(full, md5);
    if (S_ISLNK(st->st_mode)) {
        /* One byte is kept back for the terminating zero, which readlink does not write. */
        const ssize_t n = readlink(full, target, sizeof target - 1);
        if (n < 0)
            snprintf(md5, sizeof md5, "READ-ERROR:%d", errno);
        else
            target[n] = '\0';
    }
    /* The fields and their order must match ParseEntry in kernel_reader.cpp, which refuses a line
       that does not have 13. */
    printf("E\t%c\t%04o\t%lu\t%lu\t%lu\t%lld\t%lld\t%lld\t%lld\t%s\t", type_of(st->st_mode),
           (unsigned)(st->st_mode & 07777), (unsigned long)st->st_uid, (unsigned long)st->st_gid,
           (unsigned long)st->st_nlink, (long long)st->st_size, (long long)st->st_mtime,
           (long long)st->st_atime, (long long)st->st_ctime, md5);
    put_hex(rel);
    putchar('\t');
    put_hex(target);
    putchar('\n');
}

/* The folders still to walk, as relative paths (an explicit stack). */
static char** pending;
static size_t pending_count, pending_capacity;

/* Stores a copy, so the caller may free its string. The array doubles from 64 entries; the first
   realloc gets a null pointer and acts as malloc. */
static void push(const char* rel)
{
    if (pending_count == pending_capacity) {
        pending_capacity = pending_capacity ? 2 * pending_capacity : 64;
        pending = realloc(pending, pending_capacity * sizeof *pending);
        if (pending == NULL) {
            printf("X\tout of memory\n");
            exit(1);
        }
    }
    pending[pending_count++] = strdup(rel);
}

/* Puts a slash between the parts only when neither is empty: "" and "a" give "a", "dir" and "a"
   give "dir/a", and a root joined with "" stays as it is. The caller frees the result. */
static char* join(const char* a, const char* b)
{
    const size_t la = strlen(a), lb = strlen(b);
    char* out = malloc(la + lb + 2);
    if (out == NULL) {
        printf("X\tout of memory\n");
        exit(1);
    }
    memcpy(out, a, la);
    size_t at = la;
    if (la > 0 && lb > 0)
        out[at++] = '/';
    memcpy(out + at, b, lb + 1);
    return out;
}

/* Prints the root, then pops one folder at a time and prints what it holds, pushing the folders
   among it. An entry is thus printed when its parent is read, which is why the root needs a call
   of its own. */
int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    for (int i = 0; i < 64; ++i)
        md5_k[i] = (uint32_t)floor(fabs(sin((double)(i + 1))) * 4294967296.0);
    const char* root = argv[1];
    struct stat st;
    if (lstat(root, &st) != 0) {
        printf("X\tlstat %s: %s\n", root, strerror(errno));
        return 1;
    }
    print_entry(root, "", &st);
    push("");
    while (pending_count > 0) {
        /* The popped string now belongs to this round, which frees it at the end. */
        char* rel = pending[--pending_count];
        char* full = join(root, rel);
        DIR* dir = opendir(full);
        if (dir == NULL) {
            printf("X\topendir %s: %s\n", full, strerror(errno));
        } else {
            /* readdir returns NULL both at the end and on an error, and errno alone tells them
               apart, so it must be zero before the call. */
            errno = 0;
            struct dirent* d;
            while ((d = readdir(dir)) != NULL) {
                if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
                    continue;
                char* childRel = join(rel, d->d_name);
                char* childFull = join(root, childRel);
                if (lstat(childFull, &st) != 0) {
                    printf("X\tlstat ");
                    /* Hex, as in the "E" lines, so that a newline in a name cannot split the
                       message. */
                    put_hex(childRel);
                    printf(": %s\n", strerror(errno));
                } else {
                    print_entry(childFull, childRel, &st);
                    /* `st` comes from lstat, so a link to a folder is printed but not entered. */
                    if (S_ISDIR(st.st_mode))
                        push(childRel);
                }
                free(childRel);
                free(childFull);
                /* Cleared again because the calls of this round may have left errno set, which
                   would look like a readdir error at the end of the folder. */
                errno = 0;
            }
            if (errno != 0)
                printf("X\treaddir %s: %s\n", full, strerror(errno));
            closedir(dir);
        }
        free(full);
        free(rel);
    }
    fflush(stdout);
    /* The status is 0 even when parts of the walk failed; those failures are told by the "X" lines
       alone. */
    return 0;
}
