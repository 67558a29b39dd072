#!/usr/bin/env bash
# Runs a command in a network namespace of its own: loopback, and a pair of virtual interfaces up so
# that a browser in it thinks itself online (a page that checks navigator.onLine sees true), though
# nothing in it reaches beyond the namespace. Ports taken in it meet no other run's.
# Where no namespace can be made (neither root nor user namespaces), it says so and runs the command
# on this machine's network; VELMORA_NETWORK then reads "shared", else "own".
# Usage: own-network.sh COMMAND [ARGUMENTS...]
set -euo pipefail

if [[ ${VELMORA_NETWORK:-} != entering ]]; then
  if unshare --net true 2>/dev/null; then
    VELMORA_NETWORK=entering exec unshare --net "$0" "$@"
  elif unshare --map-root-user --net true 2>/dev/null; then
    VELMORA_NETWORK=entering exec unshare --map-root-user --net "$0" "$@"
  fi
  echo "own-network.sh: cannot make a network namespace (unshare needs root or user namespaces);" \
    "running $1 on this machine's network" >&2
  VELMORA_NETWORK=shared exec "$@"
fi

ip link set lo up
ip link add velmora-net0 type veth peer name velmora-net1
ip addr add 10.231.0.1/24 dev velmora-net0
ip link set velmora-net0 up
ip link set velmora-net1 up
VELMORA_NETWORK=own exec "$@"
