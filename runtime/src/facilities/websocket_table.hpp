// The process's open WebSocket connections by id.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "websocket_connection.hpp"

namespace runtime::websocket {

// Guarded by a lock held only for the look-up itself, never during I/O.
class ConnectionTable {
 public:
  ConnectionTable();

  // Stores the connection under a fresh random id that no live entry holds.
  std::uint32_t insert(std::shared_ptr<Connection> connection);

  // The connection stored under `id`, or null.
  std::shared_ptr<Connection> find(std::uint32_t id) const;

  // Removes `id` if it still holds `connection`.
  void remove(std::uint32_t id, const Connection* connection);

  // Empties the table, handing back what it held.
  std::vector<std::shared_ptr<Connection>> take_all();

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::mt19937 random_;
  std::unordered_map<std::uint32_t, std::shared_ptr<Connection>> connections_;
};

}  // namespace runtime::websocket
