# Sourced by the launch and benchmark scripts.
# A large tree lives in hundreds of megabytes of freshly allocated heap, and
# on a virtual machine the first touch of each 4 KiB page is costly. Letting
# glibc's malloc ask for transparent huge pages (the kernel's "madvise" mode)
# takes most of those faults away: the first open of a 50,000-person document
# and a document download both ran two to three times faster with it. A kernel
# without transparent huge pages ignores the request.
case ":${GLIBC_TUNABLES:-}:" in
  *:glibc.malloc.hugetlb=*) ;;
  *) export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" ;;
esac
