# Sourced by the launch and benchmark scripts.
# A large tree lives in hundreds of megabytes of freshly allocated heap, and
# on a virtual machine the first touch of each 4 KiB page is costly. Letting
# glibc's malloc ask for transparent huge pages (the kernel's "madvise" mode)
# takes most of those faults away: the first open of a 50,000-person document
# and a document download both ran two to three times faster with it. A kernel
# without transparent huge pages ignores the request.
#
# glibc also starts a process with a 128 KiB threshold above which a block
# gets pages of its own (mapped, faulted in and given back on every use), and
# raises it only as large blocks are freed, up to 32 MiB. The first tree a
# process reads therefore pays page faults that every later one is spared;
# starting at the raised values (and growing the heap 64 MiB at a time) makes
# the first read of a 200,000-person GEDCOM file cost about what a repeated
# one does (1.3 times before). Each setting is added only when the caller has
# not chosen it.
veldra_malloc_tunable() {
  case ":${GLIBC_TUNABLES:-}:" in
    *:"$1"=*) ;;
    *) export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}$1=$2" ;;
  esac
}
veldra_malloc_tunable glibc.malloc.hugetlb 1
veldra_malloc_tunable glibc.malloc.mmap_threshold 33554432
veldra_malloc_tunable glibc.malloc.trim_threshold 67108864
veldra_malloc_tunable glibc.malloc.top_pad 67108864
unset -f veldra_malloc_tunable
