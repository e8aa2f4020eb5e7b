#!/usr/bin/env bash
# net.sh up|down|cut|restore|status: the bad link between the client and the stand-in.
#
# Three network namespaces of our own: vs-cli (the client), vs-srv (the stand-in) and vs-link
# between them. The link carries every frame through a VDE hub and wirefilter, which delays both
# directions (this kernel has no netem) and drops a share of the frames:
#
#   vs-cli: cli0 ─veth─ vs-link: clil ─ br-cli ─ tap-cli ═ vde hub ═ wirefilter ═ tap-srv ─ br-srv ─ srvl ─veth─ vs-srv: srv0
#
# The stand-in only listens on 127.0.0.1, and its uploads name 127.0.0.1 in their addresses, so the
# client keeps talking to 127.0.0.1:PORT: in vs-cli that port is translated to the stand-in's side
# of the link, and in vs-srv back onto its loopback. No traffic leaves these namespaces.
set -euo pipefail

CLI=vs-cli SRV=vs-srv LINK=vs-link
CLI_ADDR=10.231.0.1 SRV_ADDR=10.231.0.2
state=${VELTO_NETEM_DIR:-/tmp/velto-netem}

nsx() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

up() {
  local port=$1 delay=${2:-150+50} loss=${3:-3}
  down >/dev/null 2>&1 || true
  mkdir -p "$state"
  for ns in $CLI $SRV $LINK; do ip netns add $ns; nsx $ns ip link set lo up; done

  ip link add cli0 netns $CLI type veth peer name clil netns $LINK
  ip link add srv0 netns $SRV type veth peer name srvl netns $LINK
  nsx $LINK ip link add br-cli type bridge
  nsx $LINK ip link add br-srv type bridge
  nsx $LINK ip tuntap add tap-cli mode tap
  nsx $LINK ip tuntap add tap-srv mode tap
  for dev in clil tap-cli; do nsx $LINK ip link set $dev master br-cli; done
  for dev in srvl tap-srv; do nsx $LINK ip link set $dev master br-srv; done
  for dev in clil srvl br-cli br-srv tap-cli tap-srv; do nsx $LINK ip link set $dev up; done

  nsx $CLI ip addr add $CLI_ADDR/30 dev cli0
  nsx $SRV ip addr add $SRV_ADDR/30 dev srv0
  nsx $CLI ip link set cli0 up
  nsx $SRV ip link set srv0 up
  # Static neighbours: a lost ARP answer would otherwise stall a connection by seconds more.
  local mac_cli mac_srv
  mac_cli=$(nsx $CLI cat /sys/class/net/cli0/address)
  mac_srv=$(nsx $SRV cat /sys/class/net/srv0/address)
  nsx $CLI ip neigh replace $SRV_ADDR lladdr "$mac_srv" dev cli0 nud permanent
  nsx $SRV ip neigh replace $CLI_ADDR lladdr "$mac_cli" dev srv0 nud permanent

  nsx $LINK vde_switch --daemon --hub --tap tap-cli --sock "$state/sw" --pidfile "$state/sw.pid" \
    </dev/null >"$state/vde.log" 2>&1
  for _ in $(seq 50); do [ -e "$state/sw/ctl" ] && break; sleep 0.1; done
  # wirefilter reads its console from standard input: keep it open, never at end of file.
  # The shell leads a process group of its own (setsid): down ends the group, sleep included.
  nsx $LINK setsid -f sh -c "echo \$\$ >'$state/wf.pgid'; sleep infinity | exec wirefilter -v '$state/sw:tap://tap-srv' -d $delay -l $loss \
    >'$state/wirefilter.log' 2>&1 & echo \$! >'$state/wf.pid'; wait" </dev/null >/dev/null 2>&1

  # 127.0.0.1:PORT in the client's namespace is the stand-in's port across the link.
  nsx $CLI sysctl -qw net.ipv4.conf.all.route_localnet=1
  nsx $SRV sysctl -qw net.ipv4.conf.all.route_localnet=1
  nsx $CLI nft -f - <<NFT
table ip velto_nat {
  chain out { type nat hook output priority -100; ip daddr 127.0.0.1 tcp dport $port dnat to $SRV_ADDR:$port; }
  chain post { type nat hook postrouting priority 100; ip daddr $SRV_ADDR masquerade; }
}
NFT
  nsx $SRV nft -f - <<NFT
table ip velto_nat {
  chain pre { type nat hook prerouting priority -100; ip daddr $SRV_ADDR tcp dport $port dnat to 127.0.0.1:$port; }
}
NFT
  echo "$port" >"$state/port"
}

# A cut: every frame to and from the client's side of the link is dropped until restore.
cut() {
  nsx $CLI nft -f - <<NFT
table inet velto_cut {
  chain in { type filter hook input priority -10; iifname "cli0" drop; }
  chain out { type filter hook output priority -10; oifname "cli0" drop; }
}
NFT
}

restore() { nsx $CLI nft delete table inet velto_cut 2>/dev/null || true; }

down() {
  local pid
  for f in "$state/wf.pid" "$state/sw.pid"; do
    if [ -f "$f" ]; then pid=$(cat "$f"); kill "$pid" 2>/dev/null || true; fi
  done
  pkill -f "wirefilter -v $state/sw" 2>/dev/null || true
  if [ -f "$state/wf.pgid" ]; then pid=$(cat "$state/wf.pgid"); [ -n "$pid" ] && kill -- "-$pid" 2>/dev/null || true; fi
  for ns in $CLI $SRV $LINK; do ip netns del $ns 2>/dev/null || true; done
  rm -rf "$state"
}

case "${1:-}" in
  up) shift; up "$@" ;;
  down) down ;;
  cut) cut ;;
  restore) restore ;;
  *) echo "usage: net.sh up PORT [DELAY_MS+JITTER] [LOSS_PERCENT] | cut | restore | down" >&2; exit 2 ;;
esac
