# frozen_string_literal: true

module PuppetX
  module Cvclientcfg
    # The statuses that do not fail a resource, as allowed_statuses gives
    # them: numbers, or the names the tool gives statuses. Which number has
    # which name is the tool's to say (status_name of its answer).
    module Statuses
      NAMES = %w[ok agent_failed account_incomplete missing_group invalid_argument invalid_encoding other].freeze
      # The library's statuses are unsigned longs.
      MAXIMUM = 2**64 - 1

      module_function

      # The number or name that the value stands for; ArgumentError for
      # anything else (a Boolean, a negative or too large number, a name
      # that is none).
      def parse(value)
        text = value.is_a?(String) ? value.strip : nil
        number = if value.is_a?(Integer) then value
                 elsif text&.match?(/\A[0-9]+\z/) then Integer(text, 10)
                 end
        return number if number&.between?(0, MAXIMUM)
        return text if NAMES.include?(text)
        raise ArgumentError, "#{value.inspect} is no status number (0 to #{MAXIMUM}) or name (#{NAMES.join(', ')})"
      end

      # Status 0 never fails; another fails unless its number or name is allowed.
      def allowed?(status, name, allowed)
        status.zero? || allowed.include?(status) || allowed.include?(name)
      end
    end
  end
end
