#pragma once

// What an instruction set's one vector loop is built for: its operation
// between the loads and the store, and how it stores.

// kOpBlend is the kernel; kOpOr does the same loads and stores around one OR,
// the bench's roofline.
enum KernelOp { kOpBlend, kOpOr };

// kStoreStream stores whole cache lines past the caches (non-temporal).
enum StoreKind { kStorePlain, kStoreStream };
