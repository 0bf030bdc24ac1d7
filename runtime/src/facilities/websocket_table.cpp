/*
 * Maps random 32-bit ids to shared connections under one mutex. find hands out a shared_ptr, so a
 * connection outlives its removal while a caller still holds it. remove checks the pointer as
 * well, so a stale id cannot drop a newer connection. take_all empties the table in one step.
 */
#include "websocket_table.hpp"

namespace runtime::websocket {

// Seeded once from std::random_device, so ids differ between runs.
ConnectionTable::ConnectionTable() : random_(std::random_device{}()) {}

std::uint32_t ConnectionTable::insert(std::shared_ptr<Connection> connection) {
  std::lock_guard lock(mutex_);
  std::uniform_int_distribution<std::uint32_t> draw;
  std::uint32_t id = draw(random_);
  while (connections_.count(id) != 0) id = draw(random_);
  connections_.emplace(id, std::move(connection));
  return id;
}

std::shared_ptr<Connection> ConnectionTable::find(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = connections_.find(id);
  return it == connections_.end() ? nullptr : it->second;
}

void ConnectionTable::remove(std::uint32_t id, const Connection* connection) {
  std::lock_guard lock(mutex_);
  const auto it = connections_.find(id);
  // The pointer check keeps a late remove from dropping a different connection that now holds the
  // same id.
  if (it != connections_.end() && it->second.get() == connection) connections_.erase(it);
}

std::vector<std::shared_ptr<Connection>> ConnectionTable::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Connection>> all;
  // Entries are moved out first, and clear then discards the emptied slots.
  for (auto& [id, connection] : connections_) all.push_back(std::move(connection));
  connections_.clear();
  return all;
}

std::size_t ConnectionTable::size() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace runtime::websocket
