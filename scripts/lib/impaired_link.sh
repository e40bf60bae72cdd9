# Sourced inside a private network namespace (unshare -n, as root) by the lossy-link test and the
# network benchmark: impairs everything local traffic crosses, which is the loopback device.
#   orvane_link_prepare              loopback up, plus a veth pair with an address and a default
#                                    route: Chromium gathers no candidate on loopback alone.
#                                    Nothing leaves the namespace.
#   orvane_link_set RATE LOSS        RATE: a bottleneck in kbit/s ("-" for none, tc tbf);
#                                    LOSS: UDP packets dropped at random per 1000 (nftables).
# Needs iproute2 and nftables; the kernel has no netem here.
orvane_link_prepare() {
  ip link set lo up
  ip link add orvane-link0 type veth peer name orvane-link1
  ip addr add 192.0.2.1/24 dev orvane-link0
  ip link set orvane-link0 up
  ip link set orvane-link1 up
  ip route add default via 192.0.2.254 dev orvane-link0
  nft add table inet orvane_link
  nft add chain inet orvane_link out '{ type filter hook output priority 0; }'
}

orvane_link_set() {
  local rate=$1 loss=$2
  if [ "$rate" = "-" ]; then
    tc qdisc del dev lo root 2>/dev/null || true
  elif tc qdisc show dev lo | grep -q "qdisc tbf"; then
    # Changed in place: a new qdisc would drop what is queued, which a real path does not.
    tc qdisc change dev lo root tbf rate "${rate}kbit" burst 32kb latency 150ms
  else
    # A queue of 150 ms at the rate before tail drop, as a home router's would be.
    tc qdisc add dev lo root tbf rate "${rate}kbit" burst 32kb latency 150ms
  fi
  nft flush chain inet orvane_link out
  if [ "$loss" -gt 0 ]; then
    nft add rule inet orvane_link out meta l4proto udp numgen random mod 1000 "<" "$loss" drop
  fi
}
